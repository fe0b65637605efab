// A simulated machine in force: its description and the simulated bridges it names, published
// in the IOKit stand-in.
#pragma once

#include "machine.h"

namespace plat {

// Replaces the machine in force with `spec` and publishes one simulated bridge per device it
// names (makeBridgeDrivers), dropping every object and connection of the machine before; restarts
// the bus log and writes the initial state file (start-up and tests).
// givenMaster: the master password the person gave (--master-password-file; 32 bytes,
// zero-padded), which every simulated bridge then holds as the real driver does; null: none.
void installMachine(const MachineSpec& spec, const std::uint8_t* givenMaster = nullptr);

}  // namespace plat
