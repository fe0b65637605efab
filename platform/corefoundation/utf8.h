// Checks and counts on UTF-8 text, shared by the strings, the strings table and the interface
// file parser.
#pragma once

#include <cstddef>
#include <string_view>

namespace plat {

// True when text is well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool isValidUtf8(std::string_view text);

// The number of characters (code points) in well-formed UTF-8 text.
std::size_t countCharacters(std::string_view text);

}  // namespace plat
