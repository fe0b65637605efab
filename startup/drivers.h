// The drivers a run serves its drives with, chosen at start-up: the simulated machine that
// ZANTREL_MACHINE describes, or the real drives through the SAT driver (sat/), in this process
// or in the privileged helper (helper/helper_launch.h). They are published in the IOKit
// stand-in, where the utility finds them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "helper/helper_launch.h"
#include "sat/drive_service.h"
#include "sat/master_password.h"

namespace startup {

struct DriverChoice {
    const char* machinePath = nullptr;                        // ZANTREL_MACHINE; null: real drives
    std::vector<std::string> devices;                         // --device, in order
    std::shared_ptr<const plat::sat::MasterPassword> master;  // --master-password-file
    plat::helper::HelperChoice helper;
    std::shared_ptr<plat::sat::DriveService> helperService;  // started before the front-end
};

// What the command line and the environment ask for, checked before anything is opened: a
// simulated machine and --device together, a device that is no whole disk and a master
// password file that cannot be used end the process with status 2 and the reason.
DriverChoice chooseDrivers(const plat::CommandLine& line);

// Reads the simulated machine's description and installs it with its bridges, when one is
// named; one that cannot be read or used ends the process with status 2.
void installSimulatedMachine(const DriverChoice& drivers);

// For real drives: chooses how the driver runs (ZANTREL_HELPER and the effective user) and
// starts the privileged helper now, before the front-end takes the terminal, where sudo may ask
// for a password. A ZANTREL_HELPER that cannot be used ends the process with status 2.
void startHelper(DriverChoice& drivers);

// For real drives, once the front-end has started: looks for them and publishes them, served
// in this process or by the helper.
void publishRealDrives(DriverChoice& drivers);

}  // namespace startup
