// The terminal front-end: draws the interface model on the controlling terminal with ncurses
// and turns keys and clicks into the user's input, on the real clock.
#pragma once

#include "front_end.h"

namespace plat {

// The front-end for a person at a terminal. Throws std::runtime_error, saying why, when there
// is no terminal to draw on.
FrontEnd* makeTerminalFrontEnd();

}  // namespace plat
