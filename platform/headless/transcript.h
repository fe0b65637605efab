// The transcript of a headless run: one line for each thing a user would have seen, flushed
// line by line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace plat::headless {

class Transcript {
  public:
    // Writes to out; closes it at the end when owned.
    Transcript(std::FILE* out, bool owned) : out_(out), owned_(owned) {}
    ~Transcript() { close(); }
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // Writes the line and its end, then flushes.
    void write(std::string_view line);
    // Flushes, and closes an owned file; later lines are dropped.
    void close();

    // A text in double quotes, with '"', '\' and the end of line escaped as the script does.
    static std::string quote(std::string_view text);

  private:
    std::FILE* out_;
    bool owned_;
};

}  // namespace plat::headless
