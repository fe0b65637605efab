// What the SAT driver asks of the host system: which disks are attached over USB, and making an
// unlocked drive's file systems available the way the desktop would.
#pragma once

#include <string>
#include <vector>

#include "return_codes.h"

namespace plat::sat {

struct HostDisk {
    std::string devnode;  // the whole disk's block device, e.g. /dev/sdb
    std::string model;    // as the udev database names it; may be empty
    std::string serial;   // may be empty
};

// Every whole disk attached over USB, in the order of their device nodes (from libudev; no
// device is opened). The rule is isUsbWholeDisk() in usb_disks.h.
std::vector<HostDisk> listUsbDisks();

// After an unlock: the kernel reads the partition table again (BLKRRPART on fd), udisks2 is
// waited for (up to 15 s) until it shows the disk's partitions and their file systems, and each
// file system not mounted yet is mounted through udisks2 when that service runs, for the person
// who ran sudo when run through sudo. 0 (also without udisks2 or a system bus), or
// kZTReturnNotMounted when the rescan failed, udisks2 did not show a file system to mount in
// time, or a mount failed. See udisks_mount.h and bus_identity.h.
kern_return_t mountUnlockedDisk(int fd, const std::string& devnode);

// The utility's part once its helper (which has no right to read a partition table) has unlocked
// the disk: udisks2, asked on a bus connection of this process's own user (no other identity is
// taken on), reads the partition table again (Block.Rescan); then the wait for the partitions
// and the mounts, as in mountUnlockedDisk. 0, or kZTReturnNotMounted.
kern_return_t mountFileSystemsAsSelf(const std::string& devnode);

}  // namespace plat::sat
