// Conversion of the description's UTF-8 passwords into the drive's Mac OS Roman bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The Mac OS Roman form of a UTF-8 text, or nothing when a character has none (or the text is
// not valid UTF-8).
std::optional<std::string> utf8ToMacRoman(std::string_view utf8);

}  // namespace plat
