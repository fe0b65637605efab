// Placeholder until discovery and mounting are written: no USB disk is found, and a mount
// asks only for the partition table to be read again.
#include "sat/host_disks.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include "bridge_errors.h"

namespace plat::sat {

std::vector<HostDisk> listUsbDisks() {
    return {};
}

kern_return_t mountUnlockedDisk(int fd, const std::string&) {
    return ioctl(fd, BLKRRPART) == 0 ? kIOReturnSuccess : kZTReturnNotMounted;
}

}  // namespace plat::sat
