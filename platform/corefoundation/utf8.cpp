/*
 * Decodes UTF-8 one code point at a time, refusing overlong forms, surrogates and values above
 * U+10FFFF. On that decoder it builds a whole-text check, and beside it a count that only skips
 * continuation bytes.
 */
#include "corefoundation/utf8.h"

#include <cstdint>

namespace plat {

// The caller must keep at below text.size(), since text[at] is read unchecked.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length;
    char32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        ++at;
        return std::nullopt;  // a continuation byte, an overlong lead (C0, C1) or F5..FF
    }
    // Example: E2 82 with only two bytes left gives 2 < 3, so the cut-off character fails and just
    // one byte is skipped.
    if (text.size() - at < length) {
        ++at;
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so this overlong form is refused, and F4 90 80
    // 80 gives 0x110000, above the limit; two-byte overlongs never reach here because C0 and C1
    // fail as leads.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return code;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<std::uint8_t>(text[at]) < 0x80)
            ++at;  // ASCII, most of every file read at start-up: no call per byte
        else if (!decodeUtf8(text, at))
            return false;
    }
    return true;
}

// Counts every byte that is not 10xxxxxx, so "aé" (61 C3 A9) gives 2; on malformed text only lead
// bytes are counted.
std::size_t countCharacters(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

}  // namespace plat
