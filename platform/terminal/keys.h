// A key or mouse action read from the terminal, decoded into what the front-end reacts to.
#pragma once

namespace plat::terminal {

struct Key {
    enum class Kind {
        Character,  // a character typed (Space included)
        Pasted,     // a character of a paste (bracketed by the terminal)
        Tab,
        BackTab,  // Shift-Tab
        Enter,
        Backspace,
        Escape,
        MenuBar,  // F10
        Quit,     // Ctrl-Q
        Up,
        Down,
        Left,
        Right,
        FocusIn,   // the terminal window came to the front
        FocusOut,  // it went behind another
        Click,     // the left mouse button at row, col
    };
    Kind kind = Kind::Character;
    char32_t character = 0;
    int row = 0;
    int col = 0;
};

}  // namespace plat::terminal
