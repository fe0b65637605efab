// Painting a laid-out frame with ncurses.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>

#include <string>

#include "corefoundation/utf8.h"
#include "terminal/screen_io.h"

namespace plat::terminal {

namespace {

// The text as wide characters (UTF-8 decoded; a malformed byte becomes U+FFFD).
std::wstring wide(const std::string& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size();)
        out += wchar_t(decodeUtf8(text, i).value_or(U'\uFFFD'));
    return out;
}

attr_t attributesOf(Style style) {
    switch (style) {
        case Style::Bold:
            return A_BOLD;
        case Style::Reverse:
            return A_REVERSE;
        case Style::Underline:
            return A_UNDERLINE;
        case Style::Normal:
            break;
    }
    return A_NORMAL;
}

}  // namespace

void paintFrame(const Frame& frame) {
    werase(stdscr);
    for (const TextRun& run : frame.runs) {
        if (run.row < 0 || run.row >= LINES || run.col < 0 || run.col >= COLS)
            continue;
        wattr_set(stdscr, attributesOf(run.style), 0, nullptr);
        std::wstring text = wide(run.text);
        mvwaddnwstr(stdscr, run.row, run.col, text.c_str(), -1);  // clipped at the right edge
    }
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    if (frame.cursorRow >= 0 && frame.cursorRow < LINES && frame.cursorCol < COLS) {
        wmove(stdscr, frame.cursorRow, frame.cursorCol);
        curs_set(1);
    } else {
        curs_set(0);
    }
    wnoutrefresh(stdscr);
    doupdate();
}

}  // namespace plat::terminal
