// The platform's own access to CoreFoundation strings, beside the surface in CoreFoundation.h:
// making a string from UTF-8 text and reading a string's text without a buffer of a guessed
// size.
#pragma once

#include <optional>
#include <string_view>

#include "CoreFoundation.h"

namespace plat {

// A new immutable string with the UTF-8 text, owned by the caller; null when text is not
// UTF-8. With pascalForm it also holds a length-prefixed Mac OS Roman form when the text has
// one of at most 255 bytes (see CFStringGetPascalStringPtr).
CFStringRef createString(std::string_view utf8, bool pascalForm = false);

// The UTF-8 text of a live string, valid until the string changes or is freed; nothing when
// ref is not a live string.
std::optional<std::string_view> stringText(CFStringRef ref);

}  // namespace plat
