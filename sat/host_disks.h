// What the SAT driver asks of the host system: which disks are attached over USB, and making an
// unlocked drive's file systems available the way the desktop would.
#pragma once

#include <string>
#include <vector>

#include "IOKit.h"

namespace plat::sat {

struct HostDisk {
    std::string devnode;  // the whole disk's block device, e.g. /dev/sdb
    std::string model;    // as the udev database names it; may be empty
    std::string serial;   // may be empty
};

// Every whole disk attached over USB, in the order of their device nodes (from libudev; no
// device is opened). The rule is isUsbWholeDisk() in usb_disks.h.
std::vector<HostDisk> listUsbDisks();

// After an unlock: the kernel reads the partition table again (BLKRRPART on fd), the partitions
// are waited for (up to 10 s), and each file system not mounted yet is mounted through udisks2
// when that service runs, for the person who ran sudo when run through sudo. 0 (also without
// udisks2 or a system bus), or kZTReturnNotMounted when the rescan or a mount failed. See
// udisks_mount.h and bus_identity.h.
kern_return_t mountUnlockedDisk(int fd, const std::string& devnode);

// The first half of mountUnlockedDisk, the privileged helper's part: the rescan alone. 0, or
// kZTReturnNotMounted (with one line on standard error).
kern_return_t rescanUnlockedDisk(int fd, const std::string& devnode);

// The second half, the utility's part once its helper has rescanned the disk: the wait for the
// partitions and the mounts through udisks2, asked on a bus connection of this process's own
// user (no other identity is taken on). 0, or kZTReturnNotMounted.
kern_return_t mountFileSystemsAsSelf(const std::string& devnode);

}  // namespace plat::sat
