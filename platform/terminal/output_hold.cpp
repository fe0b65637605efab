// Standard output held in a memory file while the terminal shows the screen.
#include "terminal/output_hold.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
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

// The hold in force, for releaseHeldOutput (one per process: standard output is one).
std::atomic<int> heldMemory{-1};
std::atomic<int> heldSaved{-1};

}  // namespace

// Async-signal-safe: dup2, pread, write and close only.
void releaseHeldOutput() {
    int memory = heldMemory.exchange(-1), saved = heldSaved.exchange(-1);
    if (memory < 0)
        return;
    dup2(saved, STDOUT_FILENO);
    ::close(saved);
    char chunk[4096];
    off_t offset = 0;
    for (;;) {
        ssize_t got = ::pread(memory, chunk, sizeof chunk, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        writeAll(STDOUT_FILENO, chunk, std::size_t(got));
        offset += got;
    }
    ::close(memory);
}

OutputHold::OutputHold() {
    if (!isControllingTerminal(STDOUT_FILENO) || heldMemory >= 0)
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
    // Unbuffered while held: every byte is in the memory file at once, so that a crash,
    // which cannot flush stdio, loses none of it.
    setvbuf(stdout, nullptr, _IONBF, 0);
    heldSaved = saved;
    heldMemory = memory;
    holding_ = true;
}

void OutputHold::release() {
    if (!holding_)
        return;
    holding_ = false;
    std::fflush(stdout);  // what stdio still buffers belongs before the hold ends
    releaseHeldOutput();
}

}  // namespace plat::terminal
