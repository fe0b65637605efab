// The SAT driver's only way to the system: opening and closing the disk, what the node is,
// the block-device lock, SG_IO and the mount after an unlock. Tests put a fake behind this seam; a
// run uses the system's own calls.
#pragma once

#include <scsi/sg.h>
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "return_codes.h"

namespace plat::sat {

class HostCalls {
  public:
    virtual ~HostCalls() = default;
    // open(2): a descriptor, or -1 with errno set.
    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    // fstat(2) of a descriptor open gave: 0, or -1 with errno set.
    virtual int fstat(int fd, struct stat* info) = 0;
    // flock(2) on a descriptor open gave: 0, or -1 with errno set.
    virtual int flock(int fd, int operation) = 0;
    // ioctl(fd, SG_IO, io): 0, or -1 with errno set.
    virtual int sgIo(int fd, sg_io_hdr_t* io) = 0;
    // Makes an unlocked drive's file systems available (see host_disks.h).
    virtual kern_return_t mount(int fd, const std::string& devnode) = 0;
};

// The system's calls: open only of a block device or SCSI generic node (disk_node.h), and
// mountUnlockedDisk (host_disks.h): the rescan, then the mounts through udisks2.
HostCalls& systemHostCalls();

// The same, but whose mount does nothing and succeeds: the privileged helper's, whose client asks
// udisks2 itself, as the person running it, to read the partition table again and to mount the
// file systems (mountFileSystemsAsSelf in host_disks.h).
HostCalls& helperHostCalls();

enum class DataDirection { None, In, Out };

// What SG_IO reported about one command.
struct SgResult {
    int error = 0;  // errno of an ioctl that failed, 0 when the command went out
    std::uint8_t scsiStatus = 0;
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;
    std::array<std::uint8_t, 32> sense{};
    std::size_t senseLength = 0;  // bytes of sense written back
    int resid = 0;                // data bytes not transferred
};

// Sends one command block. `data` and `length` are the transfer in `direction`.
SgResult sendCdb(HostCalls& host, int fd, const std::uint8_t* cdb, std::size_t cdbLength,
                 DataDirection direction, void* data, std::uint32_t length,
                 std::uint32_t timeoutMs);

}  // namespace plat::sat
