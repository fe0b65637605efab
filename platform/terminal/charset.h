// Texts for a terminal whose locale is not UTF-8: the screen's own marks get ASCII stand-ins,
// and every other character is converted to the locale's character set with iconv
// (transliterated where the set lacks it, '?' where nothing will do).
#pragma once

#include <string>
#include <string_view>

namespace plat::terminal {

// Whether the character set, as nl_langinfo(CODESET) names it, is UTF-8.
bool isUtf8Charset(std::string_view charset);

// The UTF-8 text in the charset's own bytes: the stand-ins first (… as "...", • as "*", the
// arrows as "<-", "->", "^", "v", box lines as "+", "-", "|", bar blocks as "#" and "."), then
// iconv with transliteration, '?' for a character it cannot convert. An unknown charset gets
// ASCII.
std::string inCharset(std::string_view utf8, const std::string& charset);

// The same text as it will look, back in UTF-8: only characters the charset can show, so that
// it can be measured and laid out like any other text.
std::string showableText(std::string_view utf8, const std::string& charset);

}  // namespace plat::terminal
