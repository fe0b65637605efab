// Decoding what the terminal sends into keys and clicks.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>

#include <optional>

#include "terminal/screen_io.h"

namespace plat::terminal {

namespace {

// Key codes of our own for sequences the terminal description does not name.
constexpr int kFocusInCode = KEY_MAX + 1;
constexpr int kFocusOutCode = KEY_MAX + 2;

constexpr int kControlQ = 0x11;

std::optional<Key> functionKey(wint_t code) {
    using Kind = Key::Kind;
    switch (code) {
        case KEY_BTAB:
            return Key{Kind::BackTab};
        case KEY_ENTER:
            return Key{Kind::Enter};
        case KEY_BACKSPACE:
            return Key{Kind::Backspace};
        case KEY_UP:
            return Key{Kind::Up};
        case KEY_DOWN:
            return Key{Kind::Down};
        case KEY_LEFT:
            return Key{Kind::Left};
        case KEY_RIGHT:
            return Key{Kind::Right};
        case kFocusInCode:
            return Key{Kind::FocusIn};
        case kFocusOutCode:
            return Key{Kind::FocusOut};
        case KEY_MOUSE: {
            MEVENT event;
            if (getmouse(&event) == OK && (event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)))
                return Key{Kind::Click, 0, event.y, event.x};
            return std::nullopt;
        }
        default:
            if (code == wint_t(KEY_F(10)))
                return Key{Kind::MenuBar};
            return std::nullopt;  // other function keys, KEY_RESIZE: nothing to do
    }
}

std::optional<Key> characterKey(wint_t code) {
    using Kind = Key::Kind;
    switch (code) {
        case L'\t':
            return Key{Kind::Tab};
        case L'\r':
        case L'\n':
            return Key{Kind::Enter};
        case 0x1B:
            return Key{Kind::Escape};
        case 0x7F:
        case 0x08:
            return Key{Kind::Backspace};
        case kControlQ:
            return Key{Kind::Quit};
        default:
            if (code < 0x20)
                return std::nullopt;  // other control characters
            return Key{Kind::Character, char32_t(code)};
    }
}

}  // namespace

void setUpKeys() {
    define_key("\x1b[I", kFocusInCode);
    define_key("\x1b[O", kFocusOutCode);
    define_key("\x1b[Z", KEY_BTAB);
    mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED, nullptr);
    mouseinterval(0);
}

std::vector<Key> readKeys() {
    std::vector<Key> keys;
    wint_t code = 0;
    for (;;) {
        int kind = wget_wch(stdscr, &code);
        if (kind == ERR)
            break;
        std::optional<Key> key = kind == KEY_CODE_YES ? functionKey(code) : characterKey(code);
        if (key)
            keys.push_back(*key);
    }
    code = 0;
    return keys;
}

}  // namespace plat::terminal
