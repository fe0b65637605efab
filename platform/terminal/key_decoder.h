// Decoding the bytes a terminal sends into keys and clicks: UTF-8 characters, the control keys,
// and the escape sequences of xterm-like terminals (cursor keys in both modes, Shift-Tab, F10,
// focus reports, mouse reports in SGR and X10 form). The bytes are read by the front-end
// itself, never by ncurses, so that no copy of what is typed stays in a library's buffers.
#pragma once

#include <string_view>
#include <vector>

#include "terminal/keys.h"

namespace plat::terminal {

// The keys in bytes, in order. Sequences the utility has no use for, and bytes that are not
// UTF-8, give nothing; an Escape byte that starts no sequence is the Escape key.
std::vector<Key> decodeKeys(std::string_view bytes);

}  // namespace plat::terminal
