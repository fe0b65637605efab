#include "sat/disk_node.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace plat::sat {

namespace {
constexpr unsigned kScsiGenericMajor = 21;
}

bool isDiskNode(const struct stat& info) {
    return S_ISBLK(info.st_mode) ||
           (S_ISCHR(info.st_mode) && major(info.st_rdev) == kScsiGenericMajor);
}

int openDiskNode(const char* path, int flags, const DiskNodeCalls& calls) {
    struct stat info {};
    int looked = calls.stat ? calls.stat(path, &info) : ::stat(path, &info);
    if (looked != 0)
        return -1;  // errno as stat set it
    if (!isDiskNode(info)) {
        errno = ENODEV;
        return -1;
    }
    flags |= O_NOCTTY | O_CLOEXEC;
    int fd = calls.open ? calls.open(path, flags) : ::open(path, flags);
    if (fd < 0)
        return fd;
    // The path may have been changed between the two: the descriptor has the last word.
    int checked = calls.fstat ? calls.fstat(fd, &info) : ::fstat(fd, &info);
    if (checked != 0 || !isDiskNode(info)) {
        calls.close ? calls.close(fd) : ::close(fd);
        errno = ENODEV;
        return -1;
    }
    return fd;
}

}  // namespace plat::sat
