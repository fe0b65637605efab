// Where udisks2 mounted each disk's file systems in this process: the mount after an unlock or
// an erase runs in the utility's own process whether the driver is there or in the privileged
// helper, and the driver of the disk (sat_driver.cpp) hands what is kept here to the platform.
#pragma once

#include <string>
#include <vector>

namespace plat::sat {

// Replaces what is kept for the disk at devnode with the mount points of its latest mount.
void keepMountPoints(const std::string& devnode, std::vector<std::string> mountPoints);

// The mount points kept for the disk at devnode; empty when none.
std::vector<std::string> keptMountPoints(const std::string& devnode);

}  // namespace plat::sat
