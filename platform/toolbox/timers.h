// Event-loop timers: they fire on the main thread, from the event loop and from the loops of
// modal alerts, never on their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace plat {

// Fires every timer that is due by the clock, in order of due time, then of installation.
// Before each firing the clock settles (no worker is still running). A repeating timer is
// rescheduled before its callback runs, so that a modal loop inside the callback can fire it
// again at its next due time. Stops early once stop() says so.
void fireDueTimers(const std::function<bool()>& stop);

// The due time of the earliest timer, none when no timer is waiting.
std::optional<std::uint64_t> nextTimerDue();

// Tests: forget every timer installed so far.
void removeAllTimers();

}  // namespace plat
