// Collects what the code under test prints on standard output.
#pragma once

#include <string>

namespace zt::test {

class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Everything printed since the capture began (or since the last take), and restart.
    std::string take();

  private:
    int savedFd_ = -1;
    int captureFd_ = -1;
    std::string path_;
};

}  // namespace zt::test
