#include "sat/disk_node.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace plat::sat {

namespace {

constexpr unsigned kScsiGenericMajor = 21;

std::string devicePath(const std::string& sysfs, const char* kind, dev_t device) {
    return sysfs + "/dev/" + kind + "/" + std::to_string(major(device)) + ":" +
           std::to_string(minor(device));
}

// The last part of a path.
std::string baseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The disk a partition belongs to: sysfs puts the partition's folder in its disk's.
std::string diskOfPartition(dev_t device, const std::string& sysfs) {
    char resolved[PATH_MAX];
    std::string parent = devicePath(sysfs, "block", device) + "/..";
    if (!realpath(parent.c_str(), resolved))
        return {};
    return "/dev/" + baseName(resolved);
}

// The block device of the disk a SCSI generic node reaches: sysfs lists it under the node's
// SCSI device.
std::string diskOfScsiGeneric(dev_t device, const std::string& sysfs) {
    std::string folder = devicePath(sysfs, "char", device) + "/device/block";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return {};
    std::string disk;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            disk = std::string("/dev/") + entry->d_name;
            break;
        }
    }
    closedir(dir);
    return disk;
}

}  // namespace

bool isPartition(dev_t device, const std::string& sysfs) {
    // faccessat rather than access: the helper's system call filter allows the former alone.
    std::string marker = devicePath(sysfs, "block", device) + "/partition";
    return faccessat(AT_FDCWD, marker.c_str(), F_OK, 0) == 0;
}

bool isWholeDisk(const struct stat& info, const std::string& sysfs) {
    return S_ISBLK(info.st_mode) && !isPartition(info.st_rdev, sysfs);
}

std::string wholeDiskProblem(const std::string& path, const DiskNodeCalls& calls) {
    const std::string& sysfs = calls.sysfs;
    struct stat info {};
    if ((calls.stat ? calls.stat(path.c_str(), &info) : ::stat(path.c_str(), &info)) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return path + " does not exist: name the disk's block device (such as /dev/sdb)";
        return path + " cannot be looked at: " + std::strerror(errno);
    }
    if (S_ISBLK(info.st_mode) && isPartition(info.st_rdev, sysfs)) {
        std::string disk = diskOfPartition(info.st_rdev, sysfs);
        return path + " is a partition, not a whole disk: name the disk itself" +
               (disk.empty() ? std::string() : " (" + disk + ")");
    }
    if (S_ISCHR(info.st_mode) && major(info.st_rdev) == kScsiGenericMajor) {
        std::string disk = diskOfScsiGeneric(info.st_rdev, sysfs);
        return path + " is a SCSI generic node, not a disk: name the disk's block device" +
               (disk.empty() ? std::string() : " (" + disk + ")");
    }
    if (!S_ISBLK(info.st_mode))
        return path + " is not a disk: name the disk's block device (such as /dev/sdb)";
    return {};
}

int openDiskNode(const char* path, int flags, const DiskNodeCalls& calls) {
    struct stat info {};
    int looked = calls.stat ? calls.stat(path, &info) : ::stat(path, &info);
    if (looked != 0)
        return -1;  // errno as stat set it
    if (!isWholeDisk(info, calls.sysfs)) {
        errno = ENODEV;
        return -1;
    }
    flags |= O_NOCTTY | O_CLOEXEC;
    int fd = calls.open ? calls.open(path, flags) : ::open(path, flags);
    if (fd < 0)
        return fd;
    // The path may have been changed between the two: the descriptor has the last word.
    int checked = calls.fstat ? calls.fstat(fd, &info) : ::fstat(fd, &info);
    if (checked != 0 || !isWholeDisk(info, calls.sysfs)) {
        calls.close ? calls.close(fd) : ::close(fd);
        errno = ENODEV;
        return -1;
    }
    return fd;
}

}  // namespace plat::sat
