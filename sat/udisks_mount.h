// Making an unlocked disk's file systems available: the partition table read again, udisks2
// waited for until it shows the disk's partitions and their file systems, each file system
// mounted through udisks2. mountUnlockedDisk(fd, devnode) in host_disks.h is this with the real
// steps; tests replace the rescan, the kernel's partitions and the times.
//
// udisks2 learns of a partition from udev some time after the kernel read the table, and
// publishes the disk's partition table before the partitions in it: what it shows at once is
// no picture to act on. It is looked at again every poll interval until its picture is
//
//   - the disk, known to udisks2;
//   - every partition the disk's table lists (PartitionTable.Partitions), every partition the
//     kernel has for the disk (sysfs; a disk the kernel does not know has none to wait for),
//     and, when udisks2 shows a partition table, at least one partition;
//   - a file system or a partition: a disk showing neither (nor a table) may be blank, as after
//     an erase, or not probed yet, and only the end of the wait tells which;
//   - and the same as at the look before (a partition arriving alone is not taken for all);
//
// or the time is up. Then whatever file system is not mounted yet is mounted. A disk udisks2
// does not know, a partition it did not show in time, or a partition table it showed empty to
// the end, is told on standard error and answered kZTReturnNotMounted, never a success with
// nothing mounted; a blank disk, or partitions without a file system udisks2 can mount (an
// encrypted one, say), leave nothing to mount and are no failure.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "return_codes.h"

namespace plat::sat {

struct MountSteps {
    // Makes the kernel read the disk's partition table again; 0 or a negative errno.
    std::function<int(int fd)> rescan;
    // How long udisks2 is waited for after the rescan, and how often it is asked.
    std::chrono::milliseconds partitionWait{15000};
    std::chrono::milliseconds pollInterval{100};
    // The device nodes of the partitions the kernel has for the disk at devnode, or nothing when
    // it does not know the disk.
    std::function<std::optional<std::vector<std::string>>(const std::string& devnode)>
        kernelPartitions;
};

// The real steps: BLKRRPART on fd, the kernel's partitions from sysfs, up to 15 s of waiting,
// every 100 ms.
MountSteps realMountSteps();

// The partitions of the block device at devnode in sysfs (/sys/dev/block/MAJOR:MINOR), as
// "/dev/<name>"; nothing when devnode is no block device sysfs knows.
std::optional<std::vector<std::string>> sysfsPartitions(const std::string& devnode);

// Whom udisks2 is asked by: under sudo the person who ran it (bus_identity.h), or this
// process's own user whoever that is.
enum class BusCaller { SudoPerson, Self };

// Who reads the partition table again after an unlock: this process (steps.rescan, on the
// disk's descriptor), or udisks2 at this process's request (Block.Rescan), for a process that
// has no right to.
enum class Rescan { Done, ByUdisks };

// 0 when the rescan worked and every file system udisks2 showed was mounted (also when udisks2
// does not run, or the system bus is missing: the rescan alone is all there is to do then);
// kZTReturnNotMounted when the rescan failed, the bus refused the connection or did not answer,
// udisks2 could not be asked, did not show the disk, its partitions or a file system in time,
// or a mount failed. Prints nothing on standard output; a failure is one line on standard error.
kern_return_t mountUnlockedDisk(int fd, const std::string& devnode, const MountSteps& steps);

// Its two halves: the rescan (0 or kZTReturnNotMounted), and what follows it, udisks2 asked by
// `caller` (steps.rescan is not used; with Rescan::ByUdisks udisks2 reads the table again
// first).
kern_return_t rescanDisk(int fd, const std::string& devnode, const MountSteps& steps);
kern_return_t mountFileSystems(const std::string& devnode, const MountSteps& steps,
                               BusCaller caller, Rescan rescan = Rescan::Done);

}  // namespace plat::sat
