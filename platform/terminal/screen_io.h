// The ncurses side of the screen: painting a laid-out frame, and reading the keys and mouse
// clicks waiting on the terminal.
#pragma once

#include <vector>

#include "terminal/key_decoder.h"
#include "terminal/keys.h"
#include "terminal/layout.h"

namespace plat::terminal {

// Shows the frame on the whole screen, replacing what was there.
void paintFrame(const Frame& frame);

// The keys and clicks waiting on the terminal fd, decoded by decoder (which keeps a sequence
// cut off at the end for the next read); empty when none is complete.
std::vector<Key> readKeys(int fd, KeyDecoder& decoder);

}  // namespace plat::terminal
