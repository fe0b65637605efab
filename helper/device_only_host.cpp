#include "helper/device_only_host.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace plat::helper {

namespace {
constexpr unsigned kScsiGenericMajor = 21;
}

bool isDiskNode(const struct stat& info) {
    return S_ISBLK(info.st_mode) ||
           (S_ISCHR(info.st_mode) && major(info.st_rdev) == kScsiGenericMajor);
}

DeviceOnlyHost::DeviceOnlyHost(sat::HostCalls& inner, StatPath statPath,
                               std::function<int(int, struct stat*)> fstatFd)
    : inner_(inner),
      stat_(statPath ? std::move(statPath)
                     : [](const char* path, struct stat* info) { return ::stat(path, info); }),
      fstat_(fstatFd ? std::move(fstatFd)
                     : [](int fd, struct stat* info) { return ::fstat(fd, info); }) {}

int DeviceOnlyHost::open(const char* path, int flags) {
    struct stat info {};
    if (stat_(path, &info) != 0)
        return -1;  // errno as stat set it: ENOENT for a node that is not there
    if (!isDiskNode(info)) {
        errno = ENODEV;
        return -1;
    }
    int fd = inner_.open(path, flags | O_NOCTTY);
    if (fd < 0)
        return fd;
    // The path may have been changed between the two: the descriptor has the last word.
    if (fstat_(fd, &info) != 0 || !isDiskNode(info)) {
        inner_.close(fd);
        errno = ENODEV;
        return -1;
    }
    return fd;
}

}  // namespace plat::helper
