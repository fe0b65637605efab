// Choosing the drivers, installing the simulated machine and publishing the real drives.
#include "startup/drivers.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "bridge/simulated_machine.h"
#include "corefoundation/text_file.h"
#include "machine.h"
#include "sat/disk_node.h"
#include "sat/sat_driver.h"
#include "startup/start_refusal.h"

namespace startup {

DriverChoice chooseDrivers(const plat::CommandLine& line) {
    DriverChoice drivers;
    drivers.machinePath = std::getenv("ZANTREL_MACHINE");
    drivers.devices = line.devices;
    if (drivers.machinePath && !drivers.devices.empty())
        refuseStart(
            "--device names a real drive, ZANTREL_MACHINE a simulated machine: use one or "
            "the other");
    // Only whole disks are served: a partition or a SCSI generic node is refused here, with
    // the disk to name instead, before anything is opened (the driver refuses them too).
    for (const std::string& device : drivers.devices) {
        std::string problem = plat::sat::wholeDiskProblem(device);
        if (!problem.empty())
            refuseStart(problem);
    }
    if (!line.masterPasswordFile.empty()) {
        try {
            drivers.master = std::make_shared<const plat::sat::MasterPassword>(
                plat::sat::readMasterPasswordFile(line.masterPasswordFile));
        } catch (const plat::sat::MasterPasswordError& e) {
            refuseStart(e.what());
        }
    }
    return drivers;
}

void installSimulatedMachine(const DriverChoice& drivers) {
    if (!drivers.machinePath)
        return;
    std::string text;
    try {
        text = plat::readTextFile(drivers.machinePath);
    } catch (const std::runtime_error& e) {
        refuseStart(std::string("cannot read the machine description ") + drivers.machinePath +
                    ": " + e.what());
    }
    try {
        plat::installMachine(
            plat::parseMachine(text, drivers.machinePath),
            drivers.master && drivers.master->present() ? drivers.master->bytes() : nullptr);
    } catch (const plat::MachineError& e) {
        refuseStart(e.what());
    }
}

void startHelper(DriverChoice& drivers) {
    try {
        drivers.helper = plat::helper::chooseHelper(std::getenv("ZANTREL_HELPER"), geteuid());
    } catch (const std::runtime_error& e) {
        // A simulated machine reaches no real drive: the helper's choice does not matter then.
        if (!drivers.machinePath)
            refuseStart(e.what());
    }
    if (!drivers.machinePath && drivers.helper.mode == plat::helper::HelperMode::Privileged)
        drivers.helperService =
            plat::helper::startHelperService(drivers.helper, drivers.devices, drivers.master.get());
}

void publishRealDrives(DriverChoice& drivers) {
    if (drivers.machinePath)
        return;
    if (drivers.helper.mode == plat::helper::HelperMode::InProcess)
        plat::sat::installRealDrives(drivers.devices, std::move(drivers.master));
    else
        plat::sat::publishDrives(drivers.helperService
                                     ? drivers.helperService
                                     : plat::helper::startHelperService(
                                           drivers.helper, drivers.devices, drivers.master.get()));
}

}  // namespace startup
