// The driver opens only disks. A path comes from the command line (or, in the helper, from a
// person without root rights), and opening some other files for write has effects of its own
// (a regular file or a fifo is written to, a watchdog starts counting, a tty becomes a
// controlling terminal), so a path is opened only when it names a block device or a SCSI
// generic node: checked before the open, and again on the descriptor it gave.
#pragma once

#include <sys/stat.h>

#include <functional>

namespace plat::sat {

// Whether a file of this kind may be opened: a block device, or a character device of the
// SCSI generic driver (major 21).
bool isDiskNode(const struct stat& info);

// The system calls openDiskNode makes; each null one is the system's own.
struct DiskNodeCalls {
    std::function<int(const char* path, struct stat* info)> stat;  // follows symbolic links
    std::function<int(const char* path, int flags)> open;
    std::function<int(int fd, struct stat* info)> fstat;
    std::function<int(int fd)> close;
};

// open(2) with O_NOCTTY and O_CLOEXEC added, of a disk node alone: a path that is not one is
// refused with ENODEV and never opened (errno as stat(2) set it when it cannot be looked at:
// ENOENT for a node that is not there); a descriptor whose fstat says otherwise after all is
// closed again and refused with ENODEV. A descriptor, or -1 with errno set.
int openDiskNode(const char* path, int flags, const DiskNodeCalls& calls = {});

}  // namespace plat::sat
