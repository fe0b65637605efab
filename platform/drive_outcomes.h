// What the run did to each drive, as the bridge drivers saw it, told on standard error once
// the front-end has given the screen back: one line per drive that ended unlocked (its
// password removed or not) or erased, with where it was mounted. The registry records every
// method call's outcome here (iokit/io_registry.cpp), so that every front-end and both bridge
// drivers share it; a drive whose request failed gets no line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "IOKit.h"
#include "bridge_driver.h"

namespace plat {

struct DriveOutcome {
    enum class Done { Unlocked, PasswordRemoved, Erased };
    std::string device;  // the driver's device name, which the outcome is kept under
    std::string model;
    std::string serial;
    Done done = Done::Unlocked;
    bool mounted = false;
    // Where it was mounted (none: nothing was), when mounted and the driver knows.
    std::optional<std::vector<std::string>> mountPoints;
};

// Records what a method call of the bridge's command set did to the driver's drive.
void recordDriveCall(const UserClientDriver& driver, int selector, kern_return_t result);

// The outcomes recorded, in the order the drives were first done; forgetDriveOutcomes drops
// them (a new machine).
std::vector<DriveOutcome> driveOutcomes();
void forgetDriveOutcomes();

// The line for one outcome, in the bundle's language, without a line break:
// "<model> (<serial>) unlocked; mounted at <path>" and the like.
std::string driveOutcomeLine(const DriveOutcome& outcome);

// Writes one line per outcome to out (standard error at the end of a run).
void printDriveOutcomes(std::FILE* out);

}  // namespace plat
