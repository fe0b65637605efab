// Making an unlocked disk's file systems available: the partition table read again, the
// partitions waited for, each file system mounted through udisks2. mountUnlockedDisk(fd,
// devnode) in host_disks.h is this with the real steps; tests replace the rescan and the
// times.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "IOKit.h"

namespace plat::sat {

struct MountSteps {
    // Makes the kernel read the disk's partition table again; 0 or a negative errno.
    std::function<int(int fd)> rescan;
    // How long the partitions are waited for after the rescan, and how often udisks2 is asked.
    std::chrono::milliseconds partitionWait{10000};
    std::chrono::milliseconds pollInterval{200};
};

// The real steps: BLKRRPART on fd, up to 10 s of waiting, every 200 ms.
MountSteps realMountSteps();

// Whom udisks2 is asked by: under sudo the person who ran it (bus_identity.h), or this
// process's own user whoever that is.
enum class BusCaller { SudoPerson, Self };

// 0 when the rescan worked and every file system udisks2 was asked to mount was mounted (also
// when udisks2 does not run, or the system bus is missing: the rescan alone is all there is to
// do then); kZTReturnNotMounted when the rescan failed, the bus refused the connection or did
// not answer, udisks2 could not be asked, or a mount failed. Prints nothing on standard output; a failure is one line on standard error.
kern_return_t mountUnlockedDisk(int fd, const std::string& devnode, const MountSteps& steps);

// Its two halves: the rescan (0 or kZTReturnNotMounted), and what follows it, udisks2 asked by
// `caller` (steps.rescan is not used).
kern_return_t rescanDisk(int fd, const std::string& devnode, const MountSteps& steps);
kern_return_t mountFileSystems(const std::string& devnode, const MountSteps& steps,
                               BusCaller caller);

}  // namespace plat::sat
