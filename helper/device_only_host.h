// The helper opens only disks. The paths it is given come from a person without root rights,
// and opening some device nodes has effects of its own (a watchdog starts counting, a tty
// becomes a controlling terminal), so a path is opened only when it names a block device or a
// SCSI generic node, checked before the open and again on the descriptor it gave.
#pragma once

#include <sys/stat.h>

#include <functional>

#include "sat/sg_transport.h"

namespace plat::helper {

// stat(2) of a path: 0, or -1 with errno set.
using StatPath = std::function<int(const char* path, struct stat* info)>;

// Whether a file of this kind may be opened: a block device, or a character device of the
// SCSI generic driver (major 21).
bool isDiskNode(const struct stat& info);

// HostCalls that pass everything to `inner`, but refuse (ENODEV, without calling inner) to
// open a path that is not a disk node; a descriptor whose fstat says otherwise after all is
// closed again. `statPath` and `fstatFd` default to the system's.
class DeviceOnlyHost : public sat::HostCalls {
  public:
    explicit DeviceOnlyHost(sat::HostCalls& inner, StatPath statPath = nullptr,
                            std::function<int(int fd, struct stat* info)> fstatFd = nullptr);
    int open(const char* path, int flags) override;
    int close(int fd) override { return inner_.close(fd); }
    int sgIo(int fd, sg_io_hdr_t* io) override { return inner_.sgIo(fd, io); }
    kern_return_t mount(int fd, const std::string& devnode) override {
        return inner_.mount(fd, devnode);
    }

  private:
    sat::HostCalls& inner_;
    StatPath stat_;
    std::function<int(int, struct stat*)> fstat_;
};

}  // namespace plat::helper
