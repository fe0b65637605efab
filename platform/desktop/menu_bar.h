// The menu bar of a desktop window, built from the model's menu bar: each item sends its
// command, with its shortcut and a mnemonic.
#pragma once

#include <QMenuBar>

#include "desktop/input_queue.h"
#include "ui_model.h"

namespace plat::desktop {

// Replaces what bar holds with the model's menus.
void fillMenuBar(QMenuBar& bar, const MenuBar& model, InputQueue& queue);

// A shortcut as the model writes it ("Ctrl-Q") in Qt's form; empty for none.
QKeySequence shortcutOf(const std::string& shortcut);

}  // namespace plat::desktop
