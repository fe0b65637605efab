// What udisks2 publishes about block devices, reduced to what mounting an unlocked disk needs,
// and the choice of what to mount: a pure function of those objects, so that it is the same
// whatever bus they came from.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat::sat {

// One object of udisks2's object manager (/org/freedesktop/UDisks2/block_devices/...).
struct UdisksObject {
    std::string path;
    bool block = false;                                  // org.freedesktop.UDisks2.Block
    std::string device;                                  // Block.Device, e.g. /dev/sdb
    std::string preferredDevice;                         // Block.PreferredDevice
    std::vector<std::string> symlinks;                   // Block.Symlinks
    bool partition = false;                              // org.freedesktop.UDisks2.Partition
    std::string table;                                   // Partition.Table: the disk's object
    bool filesystem = false;                             // org.freedesktop.UDisks2.Filesystem
    std::vector<std::string> mountPoints;                // Filesystem.MountPoints
    bool partitionTable = false;                         // org.freedesktop.UDisks2.PartitionTable
    std::optional<std::vector<std::string>> partitions;  // PartitionTable.Partitions, when told
};

// What to do about one disk, as far as udisks2 knows it at this moment.
struct MountPlan {
    std::string disk;                  // the disk's object; empty: udisks2 does not know it
    bool table = false;                // udisks2 shows a partition table on it
    std::vector<std::string> present;  // its partitions' objects, in path order
    // Every partition the disk's table lists is there (or the disk carries a file system
    // itself; or, its table listing none, as an older udisks2 does, some partition is there).
    // udisks2 lists only the partitions it knows: the waiter looks at more than this
    // (udisks_mount.h).
    bool complete = false;
    std::vector<std::string> partitionDevices;  // the Block.Device of each of those partitions
    std::vector<std::string> fileSystems;  // objects carrying a file system, the disk's own first
    std::vector<std::string> toMount;      // those not mounted yet
};

// Turns a path into the one it names after following symbolic links; empty when it cannot.
using PathResolver = std::function<std::string(const std::string&)>;

// The disk is the Block object (not a partition) whose Device, PreferredDevice or one of whose
// Symlinks is devnode, or whose Device resolves to the same path as devnode.
MountPlan planMounts(const std::vector<UdisksObject>& objects, const std::string& devnode,
                     const PathResolver& resolve);

// realpath(3); it looks at names only and opens no device.
std::string resolvedPath(const std::string& path);

}  // namespace plat::sat
