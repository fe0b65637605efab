// Placeholder: a real clock without worker accounting. Replaced by the real and virtual
// clocks.
#include "clock.h"

#include <chrono>
#include <thread>


namespace plat {

UInt32 Clock::ticks() { return UInt32(startTicks_ + (now() * 60) / kNanosPerSecond); }

namespace {
class SimpleClock : public Clock {
public:
    std::uint64_t now() override {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - start_)
                                 .count());
    }
    void sleepFor(double seconds) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    void workerStarted() override {}
    void workerEnded() override {}
    void advanceTo(std::uint64_t) override {}
    void settle() override {}

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
Clock* current = nullptr;
}  // namespace

Clock& clock() {
    if (!current) current = new SimpleClock;
    return *current;
}
void installClock(Clock* c) { current = c; }
Clock* makeRealClock() { return new SimpleClock; }
Clock* makeVirtualClock() { return new SimpleClock; }

}  // namespace plat
