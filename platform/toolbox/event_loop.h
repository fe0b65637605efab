// What the application's event loop and the loops of modal alerts share: waiting for the
// user while timers fire, and applying what the user did.
#pragma once

#include <functional>
#include <optional>

#include "front_end.h"

namespace plat {

// One wait of a loop: the clock settles, due timers fire, then the front-end gives the
// user's next input (or a timeout at the next timer's due time). Nothing when stop() says so
// once the timers have fired.
std::optional<UserInput> waitForInput(const std::function<bool()>& stop);

// Applies a command, a field's text or value, an activation or a deactivation to the front
// visible window or the application; what cannot apply is rejected to the front-end.
// Timeouts change nothing; alert dismissals are for the alert's own loop.
void applyInput(const UserInput& input);

}  // namespace plat
