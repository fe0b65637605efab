#include "support/capture_stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/run_utility.h"

namespace zt::test {

StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
    std::string pattern = (std::filesystem::temp_directory_path() / "zt-stdout-XXXXXX").string();
    captureFd_ = mkstemp(pattern.data());
    if (captureFd_ < 0)
        throw std::runtime_error("mkstemp failed");
    path_ = pattern;
    savedFd_ = dup(1);
    dup2(captureFd_, 1);
}

StdoutCapture::~StdoutCapture() {
    std::fflush(stdout);
    dup2(savedFd_, 1);
    close(savedFd_);
    close(captureFd_);
    std::remove(path_.c_str());
}

std::string StdoutCapture::take() {
    std::fflush(stdout);
    std::string text = readFile(path_);
    if (ftruncate(captureFd_, 0) != 0 || lseek(captureFd_, 0, SEEK_SET) != 0)
        throw std::runtime_error("cannot reset the capture");
    return text;
}

}  // namespace zt::test
