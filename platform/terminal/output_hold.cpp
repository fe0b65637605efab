// Standard output and standard error held in a memory file while the terminal shows the screen.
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

// The hold in force, for releaseHeldOutput (one per process: standard output and error are
// one each): the memory file, and the real standard output and error kept (-1: not held).
std::atomic<int> heldMemory{-1};
std::atomic<int> heldSaved[3] = {-1, -1, -1};

// Points fd at the memory file, keeping the real one in heldSaved[fd]; false when it cannot.
bool hold(int fd, int memory) {
    int saved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (saved < 0)
        return false;
    if (dup2(memory, fd) < 0) {
        ::close(saved);
        return false;
    }
    heldSaved[fd] = saved;
    return true;
}

}  // namespace

// Async-signal-safe: dup2, pread, write and close only.
void releaseHeldOutput() {
    int memory = heldMemory.exchange(-1);
    if (memory < 0)
        return;
    int target = -1;
    for (int fd : {STDERR_FILENO, STDOUT_FILENO}) {
        int saved = heldSaved[fd].exchange(-1);
        if (saved < 0)
            continue;
        dup2(saved, fd);
        ::close(saved);
        target = fd;  // both are the same terminal: either will do
    }
    char chunk[4096];
    off_t offset = 0;
    char last = '\n';
    for (;;) {
        ssize_t got = ::pread(memory, chunk, sizeof chunk, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (target >= 0)
            writeAll(target, chunk, std::size_t(got));
        last = chunk[got - 1];
        offset += got;
    }
    // The diagnostics keep their bytes; on the terminal a line break follows them, so that
    // the shell's prompt starts on a line of its own.
    if (target >= 0 && last != '\n')
        writeAll(target, "\n", 1);
    ::close(memory);
}

OutputHold::OutputHold() {
    bool out = isControllingTerminal(STDOUT_FILENO), err = isControllingTerminal(STDERR_FILENO);
    if ((!out && !err) || heldMemory >= 0)
        return;
    int memory = memfd_create("zantrel-unlock-output", MFD_CLOEXEC);
    if (memory < 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    out = out && hold(STDOUT_FILENO, memory);
    err = err && hold(STDERR_FILENO, memory);
    if (!out && !err) {
        ::close(memory);
        return;
    }
    // Unbuffered while held: every byte is in the memory file at once, in the order written to
    // either stream, so that a crash, which cannot flush stdio, loses none of it.
    if (out)
        setvbuf(stdout, nullptr, _IONBF, 0);
    heldMemory = memory;
    holding_ = true;
}

void OutputHold::release() {
    if (!holding_)
        return;
    holding_ = false;
    std::fflush(stdout);  // what stdio still buffers belongs before the hold ends
    std::fflush(stderr);
    releaseHeldOutput();
}

}  // namespace plat::terminal
