// Holding the utility's standard output while the screen is in use: when standard output is
// the terminal being drawn on, what is written to it goes to a memory file instead and is
// written to the real standard output, byte for byte and in order, when the hold ends.
#pragma once

namespace plat::terminal {

class OutputHold {
  public:
    // Holds standard output when it is this process's controlling terminal; otherwise it goes
    // straight through.
    OutputHold();
    ~OutputHold() { release(); }
    OutputHold(const OutputHold&) = delete;
    OutputHold& operator=(const OutputHold&) = delete;

    // Puts the real standard output back and writes out what was held; later calls do nothing.
    void release();

  private:
    bool holding_ = false;
};

// The same without flushing stdio, safe in a signal handler (a crash): what was held so far
// goes out, and standard output is the real one again.
void releaseHeldOutput();

}  // namespace plat::terminal
