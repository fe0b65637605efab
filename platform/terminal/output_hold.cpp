// Standard output held in a memory file while the terminal shows the screen.
#include "terminal/output_hold.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace plat::terminal {

namespace {

// Whether fd is the controlling terminal (the one the screen is drawn on).
bool isControllingTerminal(int fd) {
    return isatty(fd) && tcgetpgrp(fd) != -1;
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        data += done;
        size -= std::size_t(done);
    }
}

}  // namespace

OutputHold::OutputHold() {
    if (!isControllingTerminal(STDOUT_FILENO))
        return;
    int memory = memfd_create("zantrel-unlock-output", MFD_CLOEXEC);
    if (memory < 0)
        return;
    std::fflush(stdout);
    int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || dup2(memory, STDOUT_FILENO) < 0) {
        if (saved >= 0)
            ::close(saved);
        ::close(memory);
        return;
    }
    memory_ = memory;
    saved_ = saved;
}

void OutputHold::release() {
    if (memory_ < 0)
        return;
    std::fflush(stdout);  // what stdio still buffers belongs before the hold ends
    dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    char chunk[4096];
    off_t offset = 0;
    for (;;) {
        ssize_t got = ::pread(memory_, chunk, sizeof chunk, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        writeAll(STDOUT_FILENO, chunk, std::size_t(got));
        offset += got;
    }
    ::close(memory_);
    memory_ = saved_ = -1;
}

}  // namespace plat::terminal
