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

    bool holding() const { return memory_ >= 0; }
    // Puts the real standard output back and writes out what was held; later calls do nothing.
    void release();

  private:
    int memory_ = -1;  // the memory file standard output goes to
    int saved_ = -1;   // the real standard output
};

}  // namespace plat::terminal
