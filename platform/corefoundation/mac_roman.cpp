#include "corefoundation/mac_roman.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "corefoundation/utf8.h"
#include "corefoundation/wiped_buffer.h"

namespace plat {

namespace {

using HighHalf = std::array<char32_t, 128>;

// The characters of Mac OS Roman bytes 0x80-0xFF, read once from the C library's iconv (its
// "MACINTOSH" charset). Text is then converted with this table alone, so that a password never
// passes through the library's own buffers, which are freed without being wiped. The library
// differs from the platform in two places, corrected here: 0xC6 is U+2206 (not U+0394) and 0xF0
// is U+F8FF (not the private U+E01E). Empty (all zero) when iconv has no such charset.
const HighHalf& highHalf() {
    static const HighHalf table = [] {
        HighHalf characters{};
        iconv_t converter = iconv_open("UTF-32LE", "MACINTOSH");
        if (converter == reinterpret_cast<iconv_t>(-1))
            return characters;
        char bytes[128];
        for (int i = 0; i < 128; ++i) bytes[i] = char(0x80 + i);
        std::uint8_t wide[128 * 4] = {};
        char* in = bytes;
        std::size_t inLeft = sizeof bytes;
        char* out = reinterpret_cast<char*>(wide);
        std::size_t outLeft = sizeof wide;
        std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        iconv_close(converter);
        if (result != 0 || inLeft != 0 || outLeft != 0)
            return characters;
        for (std::size_t i = 0; i < 128; ++i)
            characters[i] = char32_t(wide[4 * i]) | char32_t(wide[4 * i + 1]) << 8 |
                            char32_t(wide[4 * i + 2]) << 16 | char32_t(wide[4 * i + 3]) << 24;
        characters[0xC6 - 0x80] = U'\u2206';
        characters[0xF0 - 0x80] = U'\uF8FF';
        return characters;
    }();
    return table;
}

// The Mac OS Roman byte of a character, or nothing when it has none.
std::optional<char> macRomanByte(char32_t code) {
    if (code < 0x80)
        return char(code);
    const HighHalf& table = highHalf();
    auto found = std::find(table.begin(), table.end(), code);
    if (found == table.end())
        return std::nullopt;
    return char(0x80 + (found - table.begin()));
}

}  // namespace

bool macRomanFromUtf8(std::string_view utf8, WipedString& out) {
    wipe(out);
    out.reserve(utf8.size() + 32);  // never more than one byte per character: no reallocation
    for (std::size_t at = 0; at < utf8.size();) {
        std::optional<char32_t> code = decodeUtf8(utf8, at);
        std::optional<char> byte = code ? macRomanByte(*code) : std::nullopt;
        if (!byte) {
            wipe(out);
            return false;
        }
        out.push_back(*byte);
    }
    return true;
}

bool utf8FromMacRoman(std::string_view macRoman, WipedString& out) {
    wipe(out);
    out.reserve(macRoman.size() * 3 + 32);  // every Mac OS Roman character is in the BMP
    for (char c : macRoman) {
        auto byte = static_cast<unsigned char>(c);
        char32_t code = byte < 0x80 ? byte : highHalf()[byte - 0x80];
        if (byte >= 0x80 && code == 0) {  // no table: the C library knows no Mac OS Roman
            wipe(out);
            return false;
        }
        appendUtf8(out, code);
    }
    return true;
}

}  // namespace plat
