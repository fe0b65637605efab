// The UTF-8 text of the toolbox's strings: CoreFoundation strings and length-prefixed Mac OS
// Roman strings (converted by CoreFoundation, so that every part of the platform reads Mac
// OS Roman alike).
#pragma once

#include <string>

#include "Carbon.h"

namespace plat {

// The text of a string, "" for null or a string that cannot be read.
std::string utf8Of(CFStringRef text);
// The text of a length-prefixed Mac OS Roman string, "" for null.
std::string pascalStringToUtf8(ConstStr255Param text);

}  // namespace plat
