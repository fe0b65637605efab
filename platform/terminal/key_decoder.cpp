// Decoding terminal input bytes into keys.
#include "terminal/key_decoder.h"

#include <cstddef>
#include <optional>

#include "corefoundation/utf8.h"

namespace plat::terminal {

namespace {

using Kind = Key::Kind;

constexpr char kEscape = 0x1B;

bool isFinalByte(unsigned char c) {
    return c >= 0x40 && c <= 0x7E;
}

std::optional<Key> cursorKey(char final) {
    switch (final) {
        case 'A':
            return Key{Kind::Up};
        case 'B':
            return Key{Kind::Down};
        case 'C':
            return Key{Kind::Right};
        case 'D':
            return Key{Kind::Left};
        default:
            return std::nullopt;
    }
}

// "b;x;y" of an SGR mouse report: a press of the left button (b without motion, wheel or other
// buttons; modifiers allowed) at 1-based column x, row y.
std::optional<Key> sgrClick(std::string_view params, char final) {
    int numbers[3] = {0, 0, 0};
    int index = 0;
    for (char c : params) {
        if (c == ';') {
            if (++index > 2)
                return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            if (numbers[index] > 100000)
                return std::nullopt;
            numbers[index] = numbers[index] * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (index != 2 || final != 'M' || (numbers[0] & ~0x1C) != 0 || numbers[1] < 1 || numbers[2] < 1)
        return std::nullopt;
    return Key{Kind::Click, 0, numbers[2] - 1, numbers[1] - 1};
}

// A control sequence: ESC [ params final. Returns the key, if any, and the bytes used.
std::pair<std::optional<Key>, std::size_t> controlSequence(std::string_view bytes) {
    std::size_t end = 2;  // after "ESC ["
    // X10 mouse report: ESC [ M b x y, three raw bytes offset by 32.
    if (bytes.size() >= 3 && bytes[2] == 'M') {
        if (bytes.size() < 6)
            return {std::nullopt, bytes.size()};
        unsigned b = static_cast<unsigned char>(bytes[3]) - 32u;
        int col = static_cast<unsigned char>(bytes[4]) - 33;
        int row = static_cast<unsigned char>(bytes[5]) - 33;
        if ((b & ~0x1Cu) == 0 && col >= 0 && row >= 0)
            return {Key{Kind::Click, 0, row, col}, 6};
        return {std::nullopt, 6};
    }
    while (end < bytes.size() && !isFinalByte(static_cast<unsigned char>(bytes[end]))) ++end;
    if (end == bytes.size())
        return {std::nullopt, end};  // cut off: dropped
    std::string_view params = bytes.substr(2, end - 2);
    char final = bytes[end];
    std::size_t used = end + 1;
    if (!params.empty() && params[0] == '<')
        return {sgrClick(params.substr(1), final), used};
    if (final == '~')
        return {params == "21" ? std::optional<Key>(Key{Kind::MenuBar}) : std::nullopt, used};
    if (params.empty() || params.rfind("1;", 0) == 0) {
        if (final == 'Z')
            return {Key{Kind::BackTab}, used};
        if (final == 'I' && params.empty())
            return {Key{Kind::FocusIn}, used};
        if (final == 'O' && params.empty())
            return {Key{Kind::FocusOut}, used};
        return {cursorKey(final), used};
    }
    return {std::nullopt, used};
}

// ESC O final: cursor keys in application mode, keypad Enter, F1-F4.
std::pair<std::optional<Key>, std::size_t> singleShift(std::string_view bytes) {
    if (bytes.size() < 3)
        return {std::nullopt, bytes.size()};
    if (bytes[2] == 'M')
        return {Key{Kind::Enter}, 3};
    return {cursorKey(bytes[2]), 3};
}

std::optional<Key> controlKey(unsigned char c) {
    switch (c) {
        case '\t':
            return Key{Kind::Tab};
        case '\r':
        case '\n':
            return Key{Kind::Enter};
        case 0x7F:
        case 0x08:
            return Key{Kind::Backspace};
        case 0x11:
            return Key{Kind::Quit};
        default:
            return std::nullopt;  // other control characters
    }
}

}  // namespace

std::vector<Key> decodeKeys(std::string_view bytes) {
    std::vector<Key> keys;
    keys.reserve(bytes.size());  // at most a key a byte: no reallocation leaves a copy behind
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::string_view rest = bytes.substr(at);
        auto c = static_cast<unsigned char>(rest[0]);
        if (c == kEscape) {
            std::pair<std::optional<Key>, std::size_t> sequence = {Key{Kind::Escape}, 1};
            if (rest.size() >= 2 && rest[1] == '[')
                sequence = controlSequence(rest);
            else if (rest.size() >= 2 && rest[1] == 'O')
                sequence = singleShift(rest);
            if (sequence.first)
                keys.push_back(*sequence.first);
            at += sequence.second;
        } else if (c < 0x20 || c == 0x7F) {
            if (std::optional<Key> key = controlKey(c))
                keys.push_back(*key);
            ++at;
        } else if (c < 0x80) {
            keys.push_back(Key{Kind::Character, char32_t(c)});
            ++at;
        } else if (std::optional<char32_t> code = decodeUtf8(bytes, at)) {
            keys.push_back(Key{Kind::Character, *code});  // (not UTF-8: skipped a byte at a time)
        }
    }
    return keys;
}

}  // namespace plat::terminal
