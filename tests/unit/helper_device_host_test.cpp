// The helper opens nothing but disk nodes: what each kind of path gets, and a path that turns
// into something else between the check and the open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <ostream>
#include <vector>

#include "helper/device_only_host.h"

namespace {

using plat::helper::DeviceOnlyHost;

// Records the opens and closes that reach the system.
class RecordingHost : public plat::sat::HostCalls {
  public:
    int open(const char*, int flags) override {
        opened.push_back(flags);
        return 7;
    }
    int close(int fd) override {
        closed.push_back(fd);
        return 0;
    }
    int sgIo(int, sg_io_hdr_t*) override { return 0; }
    kern_return_t mount(int, const std::string&) override { return 0; }
    std::vector<int> opened, closed;
};

struct NodeCase {
    const char* name;
    int statError;   // 0, or the errno stat fails with
    mode_t atCheck;  // the kind stat sees
    unsigned major;
    mode_t atOpen;  // the kind fstat sees on the descriptor
    unsigned majorAtOpen;
    bool opens;  // whether the system's open is reached
    int result;  // the descriptor, or -1
    int error;   // errno when -1
};

void PrintTo(const NodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DiskNodesOnly : public testing::TestWithParam<NodeCase> {};

TEST_P(DiskNodesOnly, OpensOnlyWhatIsADiskWhenOpened) {
    const NodeCase& c = GetParam();
    RecordingHost system;
    DeviceOnlyHost host(
        system,
        [&](const char*, struct stat* info) {
            if (c.statError) {
                errno = c.statError;
                return -1;
            }
            info->st_mode = c.atCheck;
            info->st_rdev = makedev(c.major, 0);
            return 0;
        },
        [&](int, struct stat* info) {
            info->st_mode = c.atOpen;
            info->st_rdev = makedev(c.majorAtOpen, 0);
            return 0;
        });
    errno = 0;
    int fd = host.open("/dev/zt-emulated/node", O_RDWR | O_NONBLOCK);
    EXPECT_EQ(fd, c.result);
    if (c.result < 0) {
        EXPECT_EQ(errno, c.error);
    }
    ASSERT_EQ(system.opened.size(), c.opens ? 1u : 0u);
    if (c.opens) {
        EXPECT_EQ(system.opened[0], O_RDWR | O_NONBLOCK | O_NOCTTY);
        // A descriptor refused after the open is closed again.
        EXPECT_EQ(system.closed, c.result < 0 ? std::vector<int>{7} : std::vector<int>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiskNodesOnly,
    testing::Values(
        NodeCase{"BlockDevice", 0, S_IFBLK, 8, S_IFBLK, 8, true, 7, 0},
        NodeCase{"ScsiGenericNode", 0, S_IFCHR, 21, S_IFCHR, 21, true, 7, 0},
        NodeCase{"OtherCharacterDevice", 0, S_IFCHR, 10, S_IFCHR, 10, false, -1, ENODEV},
        NodeCase{"RegularFile", 0, S_IFREG, 0, S_IFREG, 0, false, -1, ENODEV},
        NodeCase{"Fifo", 0, S_IFIFO, 0, S_IFIFO, 0, false, -1, ENODEV},
        NodeCase{"Folder", 0, S_IFDIR, 0, S_IFDIR, 0, false, -1, ENODEV},
        NodeCase{"Missing", ENOENT, 0, 0, 0, 0, false, -1, ENOENT},
        NodeCase{"SwappedForAnotherDevice", 0, S_IFBLK, 8, S_IFCHR, 10, true, -1, ENODEV}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
