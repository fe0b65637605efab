// Time as the platform sees it: real under a real front-end, virtual under the headless one.
// The clock also accounts for worker tasks, so that virtual time only moves while every
// worker is either finished or blocked waiting for time.
#pragma once

#include <cstdint>

#include "MacTypes.h"

namespace plat {

class Clock {
  public:
    virtual ~Clock() = default;
    // Nanoseconds since the process started.
    virtual std::uint64_t now() = 0;
    // The tick count: the machine's start ticks plus 60 per second, modulo 2^32.
    UInt32 ticks();
    // The tick count at process start (the machine description's "ticks").
    void setStartTicks(UInt32 ticks) { startTicks_ = ticks; }
    // Called on a worker task: block for the given time (forever when negative).
    virtual void sleepFor(double seconds) = 0;
    // Worker accounting: a task was created, a task ended.
    virtual void workerStarted() = 0;
    virtual void workerEnded() = 0;
    // Main thread: let time reach the instant (virtual clocks wake due sleepers in order
    // and let them run until they end or block again; real clocks only wait).
    virtual void advanceTo(std::uint64_t instant) = 0;
    // Main thread: wait until every worker has ended or is blocked waiting for time.
    virtual void settle() = 0;

  private:
    UInt32 startTicks_ = 0;
};

// The clock in force (chosen at start-up).
Clock& clock();
// Installs a clock (start-up and tests); the platform never frees a clock, since a worker
// blocked forever may still wait on it when the process ends.
void installClock(Clock* clock);

Clock* makeRealClock();
Clock* makeVirtualClock();

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000ull;
inline std::uint64_t secondsToNanos(double seconds) {
    return seconds <= 0 ? 0 : std::uint64_t(seconds * double(kNanosPerSecond) + 0.5);
}

}  // namespace plat
