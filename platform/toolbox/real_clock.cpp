// The real clock: monotonic time since the process started; workers sleep for real.
#include <chrono>
#include <thread>

#include "clock.h"

namespace plat {

namespace {

using Steady = std::chrono::steady_clock;

// One start instant for the whole process, so that every real clock tells the same time. (A
// function's static: the clock is made by start-up code that may run before other statics.)
Steady::time_point processStart() {
    static const Steady::time_point start = Steady::now();
    return start;
}

class RealClock : public Clock {
  public:
    std::uint64_t now() override {
        return std::uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - processStart())
                .count());
    }

    void sleepFor(double seconds) override {
        if (seconds < 0) {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(secondsToNanos(seconds)));
    }

    void workerStarted() override {}
    void workerEnded() override {}

    void advanceTo(std::uint64_t instant) override {
        std::this_thread::sleep_until(processStart() + std::chrono::nanoseconds(instant));
    }

    void settle() override {}
};

}  // namespace

Clock* makeRealClock() {
    processStart();  // time starts no later than the first clock
    return new RealClock;
}

}  // namespace plat
