// Conversion between UTF-8 and Mac OS Roman, the system's one-byte encoding, with a table read
// once from the C library's iconv. Both directions use wiped buffers: the text may be a
// password.
#pragma once

#include <string_view>

#include "secure_text.h"

namespace plat {

// Mac OS Roman bytes of UTF-8 text into out; false, with out empty, when a character has no
// Mac OS Roman form or the text is not UTF-8.
bool macRomanFromUtf8(std::string_view utf8, WipedString& out);

// UTF-8 text of Mac OS Roman bytes into out; false, with out empty, when the conversion fails.
bool utf8FromMacRoman(std::string_view macRoman, WipedString& out);

}  // namespace plat
