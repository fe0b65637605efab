// The simulated USB-to-ATA bridges: one user-client driver per device of the machine
// description, published under the bridges' class (kBridgeServiceClassName).
#pragma once

#include <memory>
#include <vector>

#include "bridge_driver.h"
#include "machine.h"

namespace plat {

// One driver per bridge of the machine, in its order. They share one lock and, when the machine
// names a stateFile, write the drives' state there now and after every change.
// givenMaster: the master password the person gave (kPasswordBlockBytes, zero-padded), or null.
std::vector<std::shared_ptr<UserClientDriver>> makeBridgeDrivers(
    const MachineSpec& machine, const std::uint8_t* givenMaster = nullptr);

}  // namespace plat
