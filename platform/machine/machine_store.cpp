// The machine in force, and installing a new one.
#include "bridge_driver.h"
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

// Replaces the machine, publishes its drivers afresh (dropping every object and connection of
// the one before) and restarts the bus log.
void installMachine(const MachineSpec& spec,
                    std::vector<std::shared_ptr<UserClientDriver>> drivers) {
    current() = spec;
    IoRegistry::shared().reset(std::move(drivers), spec.commandLog);
}

}  // namespace plat
