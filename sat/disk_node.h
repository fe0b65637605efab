// The driver opens only whole disks. A path comes from the command line (or, in the helper,
// from a person without root rights), and opening some other files for write has effects of
// their own (a regular file or a fifo is written to, a watchdog starts counting, a tty becomes
// a controlling terminal), so a path is opened only when it names a whole disk's block device:
// checked before the open, and again on the descriptor it gave. A partition would not do
// either: O_EXCL on /dev/sdb1 does not stop an erase of /dev/sdb while /dev/sdb2 is mounted,
// and a SCSI generic node (/dev/sg0) takes no O_EXCL at all.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

namespace plat::sat {

// Where the kernel's sysfs is; tests give a folder of their own.
inline constexpr const char* kSysfs = "/sys";

// Whether a block device is a partition (sysfs has /dev/block/<major>:<minor>/partition).
bool isPartition(dev_t device, const std::string& sysfs = kSysfs);

// Whether a file of this kind may be opened: a block device that is not a partition.
bool isWholeDisk(const struct stat& info, const std::string& sysfs = kSysfs);

// The system calls openDiskNode and wholeDiskProblem make; each null one is the system's own.
struct DiskNodeCalls {
    std::function<int(const char* path, struct stat* info)> stat;  // follows symbolic links
    std::function<int(const char* path, int flags)> open;
    std::function<int(int fd, struct stat* info)> fstat;
    std::function<int(int fd)> close;
    std::string sysfs = kSysfs;
};

// Why path cannot be served, for the person: a path that does not exist or cannot be looked
// at, a partition (naming its disk, where sysfs tells it), a SCSI generic node (naming its
// disk's block device, where sysfs tells it) or anything else that is no block device; empty
// for a whole disk.
std::string wholeDiskProblem(const std::string& path, const DiskNodeCalls& calls = {});

// open(2) with O_NOCTTY and O_CLOEXEC added, of a whole disk alone: a path that is not one is
// refused with ENODEV and never opened (errno as stat(2) set it when it cannot be looked at:
// ENOENT for a node that is not there); a descriptor whose fstat says otherwise after all is
// closed again and refused with ENODEV. A descriptor, or -1 with errno set.
int openDiskNode(const char* path, int flags, const DiskNodeCalls& calls = {});

}  // namespace plat::sat
