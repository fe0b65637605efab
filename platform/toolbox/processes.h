// Whether the utility is the front process; the event loop changes it when the user
// activates or deactivates the utility.
#pragma once

namespace plat {

// At first use: the machine description's "front".
bool utilityIsFront();
void setUtilityFront(bool front);

}  // namespace plat
