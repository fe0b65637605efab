// The driver opens nothing but disk nodes, in the utility's own process as in the helper: what
// each kind of path gets (real files of each kind in a temporary folder, never a disk), a path
// that turns into something else between the check and the open, and the driver's answer for a
// --device that is no disk.
#include "sat/disk_node.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ata/call_shapes.h"
#include "sat/call_translation.h"
#include "sat/drive_discovery.h"
#include "sat/sat_drive_service.h"
#include "sat/sg_transport.h"
#include "support/run_utility.h"

namespace {

using plat::sat::DiskNodeCalls;
using zt::test::readFile;
using zt::test::TempDir;

// ---- The checks, with the system calls played by the test ---------------------------------

struct NodeCase {
    const char* name;
    int statError;   // 0, or the errno stat fails with
    mode_t atCheck;  // the kind stat sees
    unsigned major;
    mode_t atOpen;  // the kind fstat sees on the descriptor
    unsigned majorAtOpen;
    bool opens;              // whether the system's open is reached
    int result;              // the descriptor, or -1
    int error;               // errno when -1
    bool partition = false;  // sysfs says the block device is a partition
};

// A made-up sysfs with one partition, 8:17 of disk sdb (8:16), and one SCSI generic node, 21:0,
// of the same disk.
class FakeSysfs {
  public:
    FakeSysfs() {
        std::string disk = dir_.path() + "/devices/usb1/host6/block/sdb";
        makeFolders(disk + "/sdb1");
        dir_.write("devices/usb1/host6/block/sdb/sdb1/partition", "1\n");
        makeFolders(dir_.path() + "/dev/block");
        symlink(disk.c_str(), (dir_.path() + "/dev/block/8:16").c_str());
        symlink((disk + "/sdb1").c_str(), (dir_.path() + "/dev/block/8:17").c_str());
        std::string generic = dir_.path() + "/devices/usb1/host6/scsi_generic/sg0";
        makeFolders(generic);
        makeFolders(dir_.path() + "/devices/usb1/host6/target/block/sdb");
        symlink((dir_.path() + "/devices/usb1/host6/target").c_str(),
                (generic + "/device").c_str());
        makeFolders(dir_.path() + "/dev/char");
        symlink(generic.c_str(), (dir_.path() + "/dev/char/21:0").c_str());
    }
    const std::string& path() const { return dir_.path(); }

  private:
    static void makeFolders(const std::string& path) {
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0700);
        mkdir(path.c_str(), 0700);
    }
    TempDir dir_;
};

void PrintTo(const NodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DiskNodesOnly : public testing::TestWithParam<NodeCase> {};

TEST_P(DiskNodesOnly, OpensOnlyWhatIsADiskWhenOpened) {
    const NodeCase& c = GetParam();
    std::vector<int> opened, closed;
    FakeSysfs sysfs;
    DiskNodeCalls calls;
    calls.sysfs = sysfs.path();
    const unsigned minorNumber = c.partition ? 17 : 16;
    calls.stat = [&](const char*, struct stat* info) {
        if (c.statError) {
            errno = c.statError;
            return -1;
        }
        info->st_mode = c.atCheck;
        info->st_rdev = makedev(c.major, c.major == 8 ? minorNumber : 0);
        return 0;
    };
    calls.open = [&](const char*, int flags) {
        opened.push_back(flags);
        return 7;
    };
    calls.fstat = [&](int, struct stat* info) {
        info->st_mode = c.atOpen;
        info->st_rdev = makedev(c.majorAtOpen, c.majorAtOpen == 8 ? minorNumber : 0);
        return 0;
    };
    calls.close = [&](int fd) {
        closed.push_back(fd);
        errno = EINTR;  // whatever close leaves in errno, the refusal's stands
        return 0;
    };
    errno = 0;
    int fd = plat::sat::openDiskNode("/dev/zt-emulated/node", O_RDWR | O_NONBLOCK, calls);
    EXPECT_EQ(fd, c.result);
    if (c.result < 0) {
        EXPECT_EQ(errno, c.error);
    }
    ASSERT_EQ(opened.size(), c.opens ? 1u : 0u);
    if (c.opens) {
        EXPECT_EQ(opened[0], O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        // A descriptor refused after the open is closed again.
        EXPECT_EQ(closed, c.result < 0 ? std::vector<int>{7} : std::vector<int>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiskNodesOnly,
    testing::Values(
        NodeCase{"BlockDevice", 0, S_IFBLK, 8, S_IFBLK, 8, true, 7, 0},
        NodeCase{"Partition", 0, S_IFBLK, 8, S_IFBLK, 8, false, -1, ENODEV, true},
        NodeCase{"ScsiGenericNode", 0, S_IFCHR, 21, S_IFCHR, 21, false, -1, ENODEV},
        NodeCase{"OtherCharacterDevice", 0, S_IFCHR, 10, S_IFCHR, 10, false, -1, ENODEV},
        NodeCase{"RegularFile", 0, S_IFREG, 0, S_IFREG, 0, false, -1, ENODEV},
        NodeCase{"Fifo", 0, S_IFIFO, 0, S_IFIFO, 0, false, -1, ENODEV},
        NodeCase{"Folder", 0, S_IFDIR, 0, S_IFDIR, 0, false, -1, ENODEV},
        NodeCase{"Missing", ENOENT, 0, 0, 0, 0, false, -1, ENOENT},
        NodeCase{"SwappedForAnotherDevice", 0, S_IFBLK, 8, S_IFCHR, 10, true, -1, ENODEV},
        NodeCase{"SwappedForAFile", 0, S_IFBLK, 8, S_IFREG, 0, true, -1, ENODEV}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What the person is told of a path that is no whole disk ------------------------------

struct ProblemCase {
    const char* name;
    mode_t kind;
    dev_t device;
    std::string problem;  // empty: none
    int statError = 0;    // stat fails with this errno
};

void PrintTo(const ProblemCase& c, std::ostream* os) {
    *os << c.name;
}

class WholeDiskProblem : public testing::TestWithParam<ProblemCase> {};

TEST_P(WholeDiskProblem, NamesTheDiskToGiveInstead) {
    FakeSysfs sysfs;
    DiskNodeCalls calls;
    calls.sysfs = sysfs.path();
    calls.stat = [&](const char*, struct stat* info) {
        if (GetParam().statError != 0) {
            errno = GetParam().statError;
            return -1;
        }
        info->st_mode = GetParam().kind;
        info->st_rdev = GetParam().device;
        return 0;
    };
    EXPECT_EQ(plat::sat::wholeDiskProblem("/dev/given", calls), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WholeDiskProblem,
    testing::Values(
        ProblemCase{"WholeDisk", S_IFBLK, makedev(8, 16), ""},
        ProblemCase{"Partition", S_IFBLK, makedev(8, 17),
                    "/dev/given is a partition, not a whole disk: name the disk itself (/dev/sdb)"},
        ProblemCase{"ScsiGenericNode", S_IFCHR, makedev(21, 0),
                    "/dev/given is a SCSI generic node, not a disk: name the disk's block device "
                    "(/dev/sdb)"},
        ProblemCase{"ScsiGenericNodeSysfsDoesNotKnow", S_IFCHR, makedev(21, 5),
                    "/dev/given is a SCSI generic node, not a disk: name the disk's block device"},
        ProblemCase{"RegularFile", S_IFREG, 0,
                    "/dev/given is not a disk: name the disk's block device (such as /dev/sdb)"},
        ProblemCase{"OtherCharacterDevice", S_IFCHR, makedev(1, 3),
                    "/dev/given is not a disk: name the disk's block device (such as /dev/sdb)"},
        ProblemCase{"Missing", 0, 0,
                    "/dev/given does not exist: name the disk's block device (such as /dev/sdb)",
                    ENOENT},
        ProblemCase{"NotToBeLookedAt", 0, 0, "/dev/given cannot be looked at: Permission denied",
                    EACCES}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Real files that are no disk, through the system's host calls -------------------------

struct FileCase {
    const char* name;
    // Makes the path in `dir` and gives it.
    std::function<std::string(const TempDir& dir)> make;
    int error;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class NoDiskIsOpened : public testing::TestWithParam<FileCase> {};

// Both the driver in the utility's process (systemHostCalls) and the helper's
// (helperHostCalls) refuse the path before opening it: a regular file keeps its bytes and
// its modification time, a fifo gets no opener.
TEST_P(NoDiskIsOpened, TheHostCallsRefuseThePath) {
    const FileCase& c = GetParam();
    for (plat::sat::HostCalls* host :
         {&plat::sat::systemHostCalls(), &plat::sat::helperHostCalls()}) {
        TempDir dir;
        dir.write("file", "not a disk");
        struct stat before {};
        ASSERT_EQ(stat(dir.file("file").c_str(), &before), 0);
        const std::string path = c.make(dir);
        errno = 0;
        int fd = host->open(path.c_str(), plat::sat::driveOpenFlags());
        EXPECT_EQ(fd, -1) << path;
        EXPECT_EQ(errno, c.error) << path;
        if (fd >= 0)
            host->close(fd);
        struct stat after {};
        ASSERT_EQ(stat(dir.file("file").c_str(), &after), 0);
        EXPECT_EQ(readFile(dir.file("file")), "not a disk");
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoDiskIsOpened,
    testing::Values(
        FileCase{"RegularFile", [](const TempDir& dir) { return dir.file("file"); }, ENODEV},
        FileCase{"Folder", [](const TempDir& dir) { return dir.path(); }, ENODEV},
        FileCase{"SymlinkToAFile",
                 [](const TempDir& dir) {
                     EXPECT_EQ(symlink(dir.file("file").c_str(), dir.file("link").c_str()), 0);
                     return dir.file("link");
                 },
                 ENODEV},
        FileCase{"SymlinkToAFolder",
                 [](const TempDir& dir) {
                     EXPECT_EQ(symlink(dir.path().c_str(), dir.file("link").c_str()), 0);
                     return dir.file("link");
                 },
                 ENODEV},
        FileCase{"Fifo",
                 [](const TempDir& dir) {
                     EXPECT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
                     return dir.file("fifo");
                 },
                 ENODEV},
        FileCase{"DanglingSymlink",
                 [](const TempDir& dir) {
                     EXPECT_EQ(symlink(dir.file("none").c_str(), dir.file("link").c_str()), 0);
                     return dir.file("link");
                 },
                 ENOENT},
        FileCase{"Missing", [](const TempDir& dir) { return dir.file("none"); }, ENOENT},
        // A character device that is no SCSI generic node (and no disk of this machine).
        FileCase{"NullDevice", [](const TempDir&) { return std::string("/dev/null"); }, ENODEV}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver in the utility's process, named a regular file with --device: listed, as every
// named path is, but every command answers as for a disk that is not there, and the file is
// never written.
TEST(NoDiskIsOpened, TheDriverAnswersEveryCommandWithoutWriting) {
    TempDir dir;
    dir.write("file", "not a disk");
    plat::sat::HostCalls& host = plat::sat::systemHostCalls();
    auto service = plat::sat::makeSatDriveService(plat::sat::namedDrives({dir.file("file")}, host),
                                                  nullptr, host);
    ASSERT_EQ(service->drives().size(), 1u);
    plat::sat::SessionId session = 0;
    ASSERT_EQ(service->open(0, 0, &session), kIOReturnSuccess);
    std::uint8_t out[12] = {};
    std::uint32_t count = 12;
    plat::MethodCall status{
        plat::CallForm::ScalarIStructureO, kZTCmdGetSecurityStatus, nullptr, 0, out, &count};
    EXPECT_EQ(plat::sat::translateCall(*service, session, status), kIOReturnNotResponding);
    EXPECT_EQ(count, 0u);
    std::uint32_t none = 0;
    plat::MethodCall mount{
        plat::CallForm::ScalarIScalarO, kZTCmdMountDrive, nullptr, 0, nullptr, &none};
    EXPECT_EQ(plat::sat::translateCall(*service, session, mount), kIOReturnNotResponding);
    service->close(session);
    EXPECT_EQ(readFile(dir.file("file")), "not a disk");
}

}  // namespace
