// Installing a simulated machine: the platform's machine with the simulated bridges' drivers.
#include "bridge/simulated_machine.h"

#include "bridge/simulated_bridge.h"

namespace plat {

void installMachine(const MachineSpec& spec, const std::uint8_t* givenMaster) {
    installMachine(spec, makeBridgeDrivers(spec, givenMaster));
}

}  // namespace plat
