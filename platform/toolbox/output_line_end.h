// The shell's prompt on a line of its own: standard output that goes straight to a terminal
// (headless, desktop) and whose last text lacks a line break gets one at the end of the run.
// The terminal front-end's held output ends with one already (terminal/output_hold.h).
#pragma once

#include <cstdio>

namespace plat {

// Adds a line break to out when it is a terminal and the text it holds back (a line-buffered
// stream writes nothing past its last line break before it is flushed) does not end with one;
// then flushes it. Nothing else is added: a file or a pipe keeps its bytes as they were.
void endOutputLine(std::FILE* out);

}  // namespace plat
