// Decoding terminal input bytes into keys.
#include "terminal/key_decoder.h"

#include <string.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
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

// One step of decoding: the key it gives, if any, and the bytes it used; or, cut off, that the
// bytes end before the sequence or character does.
struct Step {
    std::optional<Key> key;
    std::size_t used = 0;
    bool cutOff = false;
};

Step cutOff() {
    Step step;
    step.cutOff = true;
    return step;
}

// A control sequence: ESC [ params final.
Step controlSequence(std::string_view bytes) {
    std::size_t end = 2;  // after "ESC ["
    // X10 mouse report: ESC [ M b x y, three raw bytes offset by 32.
    if (bytes.size() >= 3 && bytes[2] == 'M') {
        if (bytes.size() < 6)
            return cutOff();
        unsigned b = static_cast<unsigned char>(bytes[3]) - 32u;
        int col = static_cast<unsigned char>(bytes[4]) - 33;
        int row = static_cast<unsigned char>(bytes[5]) - 33;
        if ((b & ~0x1Cu) == 0 && col >= 0 && row >= 0)
            return {Key{Kind::Click, 0, row, col}, 6};
        return {std::nullopt, 6};
    }
    while (end < bytes.size() && !isFinalByte(static_cast<unsigned char>(bytes[end]))) ++end;
    if (end == bytes.size())
        return cutOff();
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
Step singleShift(std::string_view bytes) {
    if (bytes.size() < 3)
        return cutOff();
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

// The bytes a UTF-8 character starting with this byte takes (1 for a byte that starts none).
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

// A character of kind (Character or Pasted) at the start of bytes, UTF-8 or, in a terminal
// that speaks another character set, one byte of the locale's.
Step character(std::string_view bytes, Kind kind, bool utf8) {
    auto c = static_cast<unsigned char>(bytes[0]);
    if (c < 0x80)
        return {Key{kind, char32_t(c)}, 1};
    if (!utf8) {
        wchar_t wide = 0;
        std::mbstate_t state{};
        if (std::mbrtowc(&wide, bytes.data(), 1, &state) == 1)
            return {Key{kind, char32_t(wide)}, 1};
        return {std::nullopt, 1};
    }
    std::size_t length = utf8Length(c);
    if (bytes.size() < length) {
        bool continuing = true;
        for (std::size_t i = 1; i < bytes.size(); ++i)
            continuing = continuing && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
        if (continuing)
            return cutOff();
    }
    std::size_t at = 0;
    std::optional<char32_t> code = decodeUtf8(bytes, at);  // not UTF-8: skipped a byte at a time
    return {code ? std::optional<Key>(Key{kind, *code}) : std::nullopt, at};
}

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

}  // namespace

// Inside a paste only its end marker is a sequence; the text goes into the field as typed
// characters, with line breaks and other control characters dropped, so that nothing pasted
// ever presses a button.
std::vector<Key> KeyDecoder::feed(std::string_view input) {
    std::vector<char> joined(pendingLength_ + input.size());
    std::copy(pending_, pending_ + pendingLength_, joined.begin());
    std::copy(input.begin(), input.end(), joined.begin() + std::ptrdiff_t(pendingLength_));
    forget();
    std::string_view bytes(joined.data(), joined.size());
    std::vector<Key> keys;
    keys.reserve(bytes.size());  // at most a key a byte: no reallocation leaves a copy behind
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::string_view rest = bytes.substr(at);
        auto c = static_cast<unsigned char>(rest[0]);
        Step step;
        if (pasting_) {
            if (rest.rfind(kPasteEnd, 0) == 0) {
                pasting_ = false;
                step.used = kPasteEnd.size();
            } else if (c == kEscape && kPasteEnd.substr(0, rest.size()) == rest) {
                step = cutOff();
            } else if (c < 0x20 || c == 0x7F) {
                step.used = 1;
            } else {
                step = character(rest, Kind::Pasted, utf8_);
            }
        } else if (rest.rfind(kPasteStart, 0) == 0) {
            pasting_ = true;
            step.used = kPasteStart.size();
        } else if (c == kEscape) {
            step = {Key{Kind::Escape}, 1};
            if (rest.size() == 1)
                step = cutOff();
            else if (rest[1] == '[')
                step = controlSequence(rest);
            else if (rest[1] == 'O')
                step = singleShift(rest);
        } else if (c < 0x20 || c == 0x7F) {
            step = {controlKey(c), 1};
        } else {
            step = character(rest, Kind::Character, utf8_);
        }
        if (step.cutOff) {
            if (rest.size() <= sizeof pending_) {  // longer: no sequence of use, dropped
                std::copy(rest.begin(), rest.end(), pending_);
                pendingLength_ = rest.size();
            }
            break;
        }
        if (step.key)
            keys.push_back(*step.key);
        at += step.used;
    }
    explicit_bzero(joined.data(), joined.size());
    return keys;
}

std::vector<Key> KeyDecoder::flush() {
    std::vector<Key> keys;
    if (!pasting_ && pendingLength_ == 1 && pending_[0] == kEscape)
        keys.push_back(Key{Kind::Escape});
    forget();
    return keys;
}

void KeyDecoder::forget() {
    explicit_bzero(pending_, sizeof pending_);
    pendingLength_ = 0;
}

std::vector<Key> decodeKeys(std::string_view bytes) {
    KeyDecoder decoder;
    std::vector<Key> keys = decoder.feed(bytes);
    for (const Key& key : decoder.flush()) keys.push_back(key);
    return keys;
}

}  // namespace plat::terminal
