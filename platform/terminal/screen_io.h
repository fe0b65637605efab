// The ncurses side of the screen: painting a laid-out frame, and reading the keys and mouse
// clicks waiting on the terminal.
#pragma once

#include <vector>

#include "terminal/keys.h"
#include "terminal/layout.h"

namespace plat::terminal {

// Shows the frame on the whole screen, replacing what was there.
void paintFrame(const Frame& frame);

// The keys and clicks waiting on the terminal fd, decoded; empty when none is.
std::vector<Key> readKeys(int fd);

}  // namespace plat::terminal
