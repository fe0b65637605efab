// Holding the utility's standard output and standard error while the screen is in use: when
// they are the terminal being drawn on, what is written to them goes to a memory file instead
// and is written to the terminal, byte for byte and in the order it was written, when the hold
// ends, followed by a line break when it does not end with one.
#pragma once

namespace plat::terminal {

class OutputHold {
  public:
    // Holds standard output and standard error, each when it is this process's controlling
    // terminal; one that is not goes straight through. Both held share one memory file, so
    // that what is written to either keeps its place.
    OutputHold();
    ~OutputHold() { release(); }
    OutputHold(const OutputHold&) = delete;
    OutputHold& operator=(const OutputHold&) = delete;

    // Puts the real standard output and error back and writes out what was held; later calls
    // do nothing.
    void release();

  private:
    bool holding_ = false;
};

// The same without flushing stdio, safe in a signal handler (a crash): what was held so far
// goes out, and standard output and error are the real ones again.
void releaseHeldOutput();

}  // namespace plat::terminal
