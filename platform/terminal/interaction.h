// What the user's keys and clicks do: moving the focus, working the menu bar, and the input
// for the platform (typing into a field, ticking the checkbox, pressing buttons, dismissing
// alerts). Works on the model alone, without a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "front_end.h"
#include "terminal/keys.h"
#include "terminal/layout.h"

namespace plat::terminal {

// What a key leads to: input for the platform, the bell, or only a change of the view.
struct Reaction {
    std::optional<UserInput> input;
    bool bell = false;
};

class Interaction {
  public:
    // The view of the model now: the focus kept on a control of the front window, the
    // alert's focused button, the open menu, how far the front window's text is scrolled (from
    // the top again for another front window).
    ViewState view(const Ui& ui);
    // The reaction to a key; shown is the screen the user acted on (for clicks, and for Up and
    // Down, which scroll a window taller than it). While that screen is too small to show the
    // window, only Ctrl-Q and the focus reports do anything.
    Reaction onKey(const Ui& ui, const Key& key, const Frame& shown);

    // The platform gave the keyboard focus to a control.
    void focusMoved(const Control& control) { focus_ = &control; }
    // An alert came up: its default button has the focus.
    void alertShown(const Alert& alert);

  private:
    Reaction onMenuKey(const Ui& ui, const Key& key);
    Reaction onAlertKey(const Alert& alert, const Key& key);
    Reaction onWindowKey(const Ui& ui, const Key& key);
    Reaction onClick(const Ui& ui, const Key& key, const Frame& shown);
    Reaction onPaste(const Ui& ui, const Key& key);
    void moveFocus(const Window& window, int step);
    void openMenu(const Ui& ui, int menu);

    const Control* focus_ = nullptr;
    const Alert* alert_ = nullptr;  // the alert whose focus alertFocus_ is
    std::size_t alertFocus_ = 0;
    int openMenu_ = -1;
    int menuItem_ = 0;
    const Window* scrolled_ = nullptr;  // the front window textScroll_ is of
    int textScroll_ = 0;
};

}  // namespace plat::terminal
