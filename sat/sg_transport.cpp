#include "sat/sg_transport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sat/disk_node.h"
#include "sat/host_disks.h"

namespace plat::sat {

namespace {

class SystemHostCalls : public HostCalls {
  public:
    int open(const char* path, int flags) override { return openDiskNode(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int fstat(int fd, struct stat* info) override { return ::fstat(fd, info); }
    int flock(int fd, int operation) override { return ::flock(fd, operation); }
    int sgIo(int fd, sg_io_hdr_t* io) override { return ::ioctl(fd, SG_IO, io); }
    kern_return_t mount(int fd, const std::string& devnode) override {
        return mountUnlockedDisk(fd, devnode);
    }
};

class HelperHostCalls : public SystemHostCalls {
  public:
    kern_return_t mount(int, const std::string&) override { return kIOReturnSuccess; }
};

}  // namespace

HostCalls& systemHostCalls() {
    static SystemHostCalls* calls =
        new SystemHostCalls;  // never destroyed: workers may outlive main
    return *calls;
}

HostCalls& helperHostCalls() {
    static HelperHostCalls* calls = new HelperHostCalls;  // as above
    return *calls;
}

SgResult sendCdb(HostCalls& host, int fd, const std::uint8_t* cdb, std::size_t cdbLength,
                 DataDirection direction, void* data, std::uint32_t length,
                 std::uint32_t timeoutMs) {
    SgResult result;
    sg_io_hdr_t io;
    std::memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.cmdp = const_cast<unsigned char*>(cdb);
    io.cmd_len = static_cast<unsigned char>(cdbLength);
    io.sbp = result.sense.data();
    io.mx_sb_len = static_cast<unsigned char>(result.sense.size());
    io.timeout = timeoutMs;
    switch (direction) {
        case DataDirection::None:
            io.dxfer_direction = SG_DXFER_NONE;
            break;
        case DataDirection::In:
            io.dxfer_direction = SG_DXFER_FROM_DEV;
            break;
        case DataDirection::Out:
            io.dxfer_direction = SG_DXFER_TO_DEV;
            break;
    }
    if (direction != DataDirection::None) {
        io.dxferp = data;
        io.dxfer_len = length;
    }
    if (host.sgIo(fd, &io) != 0) {
        result.error = errno ? errno : EIO;
        return result;
    }
    result.scsiStatus = io.status;
    result.hostStatus = io.host_status;
    result.driverStatus = io.driver_status;
    result.senseLength = io.sb_len_wr <= result.sense.size() ? io.sb_len_wr : result.sense.size();
    result.resid = io.resid;
    return result;
}

}  // namespace plat::sat
