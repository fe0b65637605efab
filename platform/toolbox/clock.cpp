// The clock in force and the tick count derived from it.
#include "clock.h"

#include <vector>

namespace plat {

namespace {
Clock* current = nullptr;
}  // namespace

UInt32 Clock::ticks() {
    std::uint64_t nanos = now();
    std::uint64_t ticks =
        (nanos / kNanosPerSecond) * 60 + (nanos % kNanosPerSecond) * 60 / kNanosPerSecond;
    return UInt32(startTicks_ + ticks);  // modulo 2^32
}

Clock& clock() {
    if (!current)
        current = makeRealClock();
    return *current;
}

void installClock(Clock* clock) {
    // Every clock ever installed stays known here: a worker may wait on a replaced one.
    static auto* installed = new std::vector<Clock*>;
    installed->push_back(clock);
    current = clock;
}

}  // namespace plat
