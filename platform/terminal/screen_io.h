// The ncurses side of the screen: painting a laid-out frame, and reading the keys and mouse
// clicks waiting on the terminal.
#pragma once

#include <vector>

#include "terminal/keys.h"
#include "terminal/layout.h"

namespace plat::terminal {

// Shows the frame on the whole screen, replacing what was there.
void paintFrame(const Frame& frame);

// Tells ncurses the key sequences it does not know (focus reports, Shift-Tab) and asks for
// mouse clicks.
void setUpKeys();

// Every key and click waiting, decoded; empty when none is.
std::vector<Key> readKeys();

}  // namespace plat::terminal
