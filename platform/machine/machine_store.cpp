// The machine in force, and installing a new one.
#include "bridge/simulated_bridge.h"
#include "iokit/io_registry.h"
#include "machine.h"

namespace plat {

namespace {
MachineSpec& current() {
    static MachineSpec* spec = new MachineSpec;  // never destroyed: workers may outlive main
    return *spec;
}
}  // namespace

// The machine read at start-up or installed last; with none, no bridge is attached.
const MachineSpec& machine() {
    return current();
}

// Replaces the machine, publishes its bridges afresh (dropping every object and connection of
// the one before), restarts the bus log and writes the initial state file.
void installMachine(const MachineSpec& spec) {
    current() = spec;
    IoRegistry::shared().reset(makeBridgeDrivers(spec), spec.commandLog);
}

}  // namespace plat
