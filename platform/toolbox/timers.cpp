// Event-loop timers: GetCurrentEventLoop, NewEventLoopTimerUPP, InstallEventLoopTimer, and
// their firing from the loops.
#include "toolbox/timers.h"

#include <cmath>
#include <memory>
#include <vector>

#include "Carbon.h"
#include "clock.h"

namespace plat {

namespace {

struct Timer {
    EventLoopTimerUPP callback;
    void* userData;
    std::uint64_t due;       // nanoseconds on the clock
    std::uint64_t interval;  // 0: fires once
    bool waiting = true;     // false once a one-shot timer has fired
};

struct EventLoop {};  // the main thread's loop; it has nothing of its own to hold

EventLoop mainLoop;

// In order of installation; timers are never removed while the run lasts.
std::vector<std::unique_ptr<Timer>>& timers() {
    static auto* list = new std::vector<std::unique_ptr<Timer>>;
    return *list;
}

Timer* earliestDue(std::uint64_t now) {
    Timer* earliest = nullptr;
    for (const auto& timer : timers())
        if (timer->waiting && timer->due <= now && (!earliest || timer->due < earliest->due))
            earliest = timer.get();
    return earliest;
}

// The next due time after a firing; missed periods (a loop that was busy for longer than one
// interval) are skipped rather than caught up.
void reschedule(Timer& timer, std::uint64_t now) {
    if (timer.interval == 0) {
        timer.waiting = false;
        return;
    }
    timer.due += timer.interval;
    if (timer.due <= now)
        timer.due += ((now - timer.due) / timer.interval + 1) * timer.interval;
}

std::uint64_t durationNanos(double seconds) {
    return std::isfinite(seconds) ? secondsToNanos(seconds) : 0;
}

}  // namespace

void fireDueTimers(const std::function<bool()>& stop) {
    for (;;) {
        if (stop && stop())
            return;
        clock().settle();
        std::uint64_t now = clock().now();
        Timer* timer = earliestDue(now);
        if (!timer)
            return;
        reschedule(*timer, now);
        timer->callback(reinterpret_cast<EventLoopTimerRef>(timer), timer->userData);
    }
}

std::optional<std::uint64_t> nextTimerDue() {
    std::optional<std::uint64_t> next;
    for (const auto& timer : timers())
        if (timer->waiting && (!next || timer->due < *next))
            next = timer->due;
    return next;
}

void removeAllTimers() {
    timers().clear();
}

}  // namespace plat

// The main thread's event loop, the only one there is.
EventLoopRef GetCurrentEventLoop() {
    return reinterpret_cast<EventLoopRef>(&plat::mainLoop);
}

// The timer procedure itself serves as its universal procedure pointer.
EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr userRoutine) {
    return userRoutine;
}

// A timer due fireDelay seconds from now, then every interval seconds (0: once). Negative or
// non-finite durations count as 0. Main thread only.
OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer) {
    if (inEventLoop != GetCurrentEventLoop() || !inTimerProc)
        return paramErr;
    auto timer = std::make_unique<plat::Timer>(plat::Timer{
        inTimerProc, inTimerData, plat::clock().now() + plat::durationNanos(inFireDelay),
        plat::durationNanos(inInterval)});
    if (outTimer)
        *outTimer = reinterpret_cast<EventLoopTimerRef>(timer.get());
    plat::timers().push_back(std::move(timer));
    return noErr;
}
