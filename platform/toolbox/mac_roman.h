// Mac OS Roman byte strings, as the toolbox's length-prefixed strings hold them, in UTF-8.
#pragma once

#include <cstddef>
#include <string>

#include "MacTypes.h"

namespace plat {

// The UTF-8 form of Mac OS Roman bytes (every byte has one).
std::string macRomanToUtf8(const unsigned char* bytes, std::size_t length);
// The text of a length-prefixed string, "" for null.
std::string pascalStringToUtf8(ConstStr255Param text);

}  // namespace plat
