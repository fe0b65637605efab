// The emulated USB drive's command loop runs in one thread and ep0's events in another. A
// Bulk-Only Mass Storage Reset, or the host enabling or disabling the function, ends the
// session under way: whatever the command loop was blocked in (endpoint I/O, a wait) is
// interrupted and it starts over with the next CBW. The control thread does not let the host
// go on (the reset's status stage) before the command loop has begun its next session.
//
// Only the blocking calls the command loop marks (endpoint I/O, waits) are interrupted: the
// signal is blocked in that thread outside them, so that it never lands in the middle of a
// state file being written to a shared folder. The loop checks its session before each marked
// call, so an end between two of them is seen at the next.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace plat::emu {

// Thrown in the command loop when its session has ended.
struct SessionEnded : std::exception {
    const char* what() const noexcept override { return "session ended"; }
};

class Session {
  public:
    // The calling thread is the command loop's; threads it starts later inherit the blocked
    // signal and are never interrupted.
    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Command loop: a new session begins; gives its number.
    unsigned begin();
    // Control thread: the session under way ends. The command loop is interrupted (SIGUSR1,
    // again every 10 ms) until it has begun the next one, for at most two seconds.
    void end();

    // Command loop: throws SessionEnded when session is no longer the current one.
    void check(unsigned session) const;
    // Command loop: sleeps until the wall-clock time when, unless the session ends first.
    void sleepUntil(unsigned session, double when) const;

    // Command loop: while one lives, the blocking call it guards may be interrupted.
    class Interruptible {
      public:
        Interruptible();
        ~Interruptible();
        Interruptible(const Interruptible&) = delete;
        Interruptible& operator=(const Interruptible&) = delete;
    };

  private:
    pthread_t loop_;
    std::atomic<unsigned> current_{0};
    std::mutex mutex_;
    std::condition_variable begun_;
    unsigned acknowledged_ = 0;
};

}  // namespace plat::emu
