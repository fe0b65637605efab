// Mounting an unlocked disk through udisks2, against a stand-in udisks2 on a private bus: which
// objects are mounted, when udisks2's picture of the disk is waited for, what a failure gives,
// and what happens without udisks2 or a bus. The rescan is a fake that tells the stand-in, as the
// kernel's new partitions would, or udisks2's own Block.Rescan; the kernel's partitions are
// given by the test.
#include "sat/udisks_mount.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "bridge_errors.h"
#include "sat/host_disks.h"
#include "sat/udisks_objects.h"
#include "support/capture_stdout.h"
#include "support/private_bus.h"
#include "support/run_utility.h"

namespace {

using nlohmann::json;
using plat::sat::MountSteps;

const std::string kDevices = "/org/freedesktop/UDisks2/block_devices/";

json disk(const std::string& device, json more = json::object()) {
    json object = {{"Block", {{"Device", device}, {"PreferredDevice", device}}}};
    object.update(more);
    return object;
}

json table(const std::vector<std::string>& partitions) {
    json paths = json::array();
    for (const auto& name : partitions) paths.push_back(kDevices + name);
    return {{"PartitionTable", {{"Partitions", paths}}}};
}

json partition(const std::string& name, const std::string& diskName, bool filesystem,
               std::vector<std::string> mountPoints = {}) {
    json object = {{"Block", {{"Device", "/dev/" + name}}},
                   {"Partition", {{"Table", kDevices + diskName}}}};
    if (filesystem)
        object["Filesystem"] = {{"MountPoints", mountPoints}};
    return object;
}

// Collects what the code under test prints on standard error.
class StderrCapture {
  public:
    explicit StderrCapture(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(2);
        int capture = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(capture, 2);
        ::close(capture);
    }
    ~StderrCapture() { restore(); }
    std::string take() {
        restore();
        return zt::test::readFile(path_);
    }

  private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// Sets an environment variable for one test, and puts back what was there.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class UdisksMountTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(bus_.started()) << bus_.failure(); }

    // The fake rescan: remembers the descriptor, fails when told to, and otherwise lets the
    // stand-in (when there is one) learn of the partitions. The kernel has `kernel`'s partitions
    // (none given: it does not know the disk).
    MountSteps steps(std::chrono::milliseconds wait = std::chrono::seconds(5), int rescanResult = 0,
                     std::optional<std::vector<std::string>> kernel = std::nullopt) {
        MountSteps steps;
        steps.partitionWait = wait;
        steps.pollInterval = std::chrono::milliseconds(50);
        steps.kernelPartitions = [kernel](const std::string&) { return kernel; };
        steps.rescan = [this, rescanResult](int fd) {
            rescanned_.push_back(fd);
            if (rescanResult < 0)
                return rescanResult;
            return standIn_ ? bus_.rescan() : 0;
        };
        return steps;
    }

    void startUdisks(json parameters) {
        ASSERT_TRUE(bus_.startUdisks(std::move(parameters))) << bus_.failure();
        standIn_ = true;
    }

    // The objects the stand-in was asked to mount, in order, with the caller's uid.
    std::vector<std::string> mounts() const {
        std::vector<std::string> paths;
        for (const auto& call : bus_.calls()) {
            if (call.rfind("mount ", 0) == 0)
                paths.push_back(call.substr(6, call.find(' ', 6) - 6));
        }
        return paths;
    }

    zt::test::PrivateBus bus_;
    ScopedVariable systemBus_{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str()};
    ScopedVariable sudoUid_{"SUDO_UID", nullptr};
    ScopedVariable sudoGid_{"SUDO_GID", nullptr};
    ScopedVariable sudoUser_{"SUDO_USER", nullptr};
    bool standIn_ = false;
    std::vector<int> rescanned_;
};

struct MountCase {
    const char* name;
    json objects;
    json stages;  // what udisks2 learns after the rescan
    std::vector<std::string> failMount;
    std::string devnode;
    std::vector<std::string> mounted;
    kern_return_t result;
    std::chrono::milliseconds wait = std::chrono::seconds(5);
    std::optional<std::vector<std::string>> kernel = std::nullopt;  // the kernel's partitions
    std::string complaint = "";  // on standard error (all of it: one line); empty: nothing
};

void PrintTo(const MountCase& mountCase, std::ostream* out) {
    *out << mountCase.name;
}

class MountThroughUdisks : public UdisksMountTest, public testing::WithParamInterface<MountCase> {};

TEST_P(MountThroughUdisks, MountsTheDisksUnmountedFileSystemsOnly) {
    const auto& param = GetParam();
    json fail = json::array();
    for (const auto& name : param.failMount) fail.push_back(kDevices + name);
    startUdisks({{"objects", param.objects}, {"stages", param.stages}, {"failMount", fail}});

    zt::test::StdoutCapture out;
    StderrCapture err(bus_.dir().file("stderr"));
    auto result =
        plat::sat::mountUnlockedDisk(7, param.devnode, steps(param.wait, 0, param.kernel));
    EXPECT_EQ(out.take(), "");
    EXPECT_EQ(err.take(), param.complaint.empty()
                              ? ""
                              : "zantrel-unlock: " + param.devnode + ": " + param.complaint + "\n");
    EXPECT_EQ(result, param.result);
    EXPECT_EQ(rescanned_, std::vector<int>{7});
    std::vector<std::string> expected;
    for (const auto& name : param.mounted) expected.push_back(kDevices + name);
    EXPECT_EQ(mounts(), expected);
    ASSERT_FALSE(bus_.calls().empty());
    EXPECT_EQ(bus_.calls().front(), "rescan");
}

INSTANTIATE_TEST_SUITE_P(
    Table, MountThroughUdisks,
    testing::Values(
        // Locked when plugged in: no partitions until the rescan, then two steps of them; one
        // already mounted, one without a file system; another disk's stays alone.
        MountCase{
            "PartitionsAppearAfterTheRescan",
            {{kDevices + "sdx", disk("/dev/sdx")},
             {kDevices + "sdy", disk("/dev/sdy", table({"sdy1"}))},
             {kDevices + "sdy1", partition("sdy1", "sdy", true)}},
            {{{"delay", 0.2},
              {"objects",
               {{kDevices + "sdx", table({"sdx1", "sdx2", "sdx3", "sdx5"})},
                {kDevices + "sdx1", partition("sdx1", "sdx", true)},
                {kDevices + "sdx2", partition("sdx2", "sdx", true, {"/media/someone/B"})},
                {kDevices + "sdx3", partition("sdx3", "sdx", false)}}}},
             {{"delay", 0.3}, {"objects", {{kDevices + "sdx5", partition("sdx5", "sdx", true)}}}}},
            {},
            "/dev/sdx",
            {"sdx1", "sdx5"},
            kIOReturnSuccess},
        MountCase{"FoundThroughASymlink",
                  {{kDevices + "sdx",
                    disk("/dev/sdx", {{"Block",
                                       {{"Device", "/dev/sdx"},
                                        {"Symlinks",
                                         {"/dev/disk/by-path/pci-usb-0:1:1.0-scsi-0:0:0:0",
                                          "/dev/disk/by-id/usb-Zantrel_Disk_ZT0001-0:0"}}}},
                                      {"PartitionTable", {{"Partitions", {kDevices + "sdx1"}}}}})},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}},
                  json::array(),
                  {},
                  "/dev/disk/by-id/usb-Zantrel_Disk_ZT0001-0:0",
                  {"sdx1"},
                  kIOReturnSuccess},
        MountCase{"FoundThroughThePreferredDevice",
                  {{kDevices + "sdx",
                    disk("/dev/sdx", {{"Block",
                                       {{"Device", "/dev/sdx"},
                                        {"PreferredDevice", "/dev/zt-preferred/usbdisk"}}},
                                      {"PartitionTable", {{"Partitions", {kDevices + "sdx1"}}}}})},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}},
                  json::array(),
                  {},
                  "/dev/zt-preferred/usbdisk",
                  {"sdx1"},
                  kIOReturnSuccess},
        MountCase{"FileSystemOnTheWholeDisk",
                  {{kDevices + "sdx", disk("/dev/sdx", {{"Filesystem", json::object()}})}},
                  json::array(),
                  {},
                  "/dev/sdx",
                  {"sdx"},
                  kIOReturnSuccess},
        // The other file systems are still mounted.
        MountCase{"AFailedMountFailsTheWhole",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1", "sdx2"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)},
                   {kDevices + "sdx2", partition("sdx2", "sdx", true)}},
                  json::array(),
                  {"sdx1"},
                  "/dev/sdx",
                  {"sdx1", "sdx2"},
                  kZTReturnNotMounted,
                  std::chrono::seconds(5),
                  std::nullopt,
                  "/org/freedesktop/UDisks2/block_devices/sdx1 could not be mounted: Error "
                  "mounting: wrong fs type"},
        // A table without its list of partitions (an older udisks2): what is there once it
        // stays the same.
        MountCase{"TableWithoutItsPartitionList",
                  {{kDevices + "sdx", disk("/dev/sdx", {{"PartitionTable", json::object()}})}},
                  {{{"delay", 0.2},
                    {"objects",
                     {{kDevices + "sdx1", partition("sdx1", "sdx", true)},
                      {kDevices + "sdx2", partition("sdx2", "sdx", true)}}}}},
                  {},
                  "/dev/sdx",
                  {"sdx1", "sdx2"},
                  kIOReturnSuccess},
        // As a real udisks2 does: the disk's table first, listing the partitions udisks2 knows
        // (none yet), its partition later.
        MountCase{"TheTableIsShownBeforeItsPartition",
                  {{kDevices + "sdx", disk("/dev/sdx")}},
                  {{{"delay", 0.3}, {"objects", {{kDevices + "sdx", table({})}}}},
                   {{"delay", 0.5},
                    {"objects",
                     {{kDevices + "sdx", table({"sdx1"})},
                      {kDevices + "sdx1", partition("sdx1", "sdx", true)}}}}},
                  {},
                  "/dev/sdx",
                  {"sdx1"},
                  kIOReturnSuccess},
        // The kernel has two partitions; udisks2 shows the second one later.
        MountCase{"APartitionTheKernelHasIsWaitedFor",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}},
                  {{{"delay", 0.5},
                    {"objects",
                     {{kDevices + "sdx", table({"sdx1", "sdx2"})},
                      {kDevices + "sdx2", partition("sdx2", "sdx", true)}}}}},
                  {},
                  "/dev/sdx",
                  {"sdx1", "sdx2"},
                  kIOReturnSuccess,
                  std::chrono::seconds(5),
                  std::vector<std::string>{"/dev/sdx1", "/dev/sdx2"}},
        // What udisks2 shows by the end of the wait is mounted, and the rest is told.
        MountCase{"APartitionTheKernelHasNeverComes",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}},
                  json::array(),
                  {},
                  "/dev/sdx",
                  {"sdx1"},
                  kZTReturnNotMounted,
                  std::chrono::milliseconds(500),
                  std::vector<std::string>{"/dev/sdx1", "/dev/sdx2"},
                  "udisks2 did not show its partitions /dev/sdx2 within 1 s, so they are not "
                  "mounted"},
        MountCase{"APartitionOfItsTableNeverComes",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1", "sdx2"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}},
                  json::array(),
                  {},
                  "/dev/sdx",
                  {"sdx1"},
                  kZTReturnNotMounted,
                  std::chrono::milliseconds(500),
                  std::nullopt,
                  "udisks2 did not show every partition of its table within 1 s, so they are "
                  "not mounted"},
        MountCase{"DiskUdisksDoesNotKnow",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}},
                  json::array(),
                  {},
                  "/dev/sdz",
                  {},
                  kZTReturnNotMounted,
                  std::chrono::milliseconds(500),
                  std::nullopt,
                  "udisks2 did not show the disk within 1 s, so its file systems cannot be "
                  "mounted"},
        // A table shown to the end of the wait with no partition in it.
        MountCase{"ATableThatStaysEmpty",
                  {{kDevices + "sdx", disk("/dev/sdx", table({}))}},
                  json::array(),
                  {},
                  "/dev/sdx",
                  {},
                  kZTReturnNotMounted,
                  std::chrono::milliseconds(500),
                  std::nullopt,
                  "udisks2 showed its partition table but no partition in it within 1 s, so "
                  "nothing is mounted"},
        // No table, partition or file system to the end of the wait: a blank disk (as after an
        // erase), with nothing to mount.
        MountCase{"ABlankDisk",
                  {{kDevices + "sdx", disk("/dev/sdx")}},
                  json::array(),
                  {},
                  "/dev/sdx",
                  {},
                  kIOReturnSuccess,
                  std::chrono::milliseconds(500)},
        // A partition without a file system udisks2 can mount (an encrypted one, say).
        MountCase{"NoPartitionWithAFileSystem",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", false)}},
                  json::array(),
                  {},
                  "/dev/sdx",
                  {},
                  kIOReturnSuccess},
        // Mounted already (by the desktop, say): nothing to do, and no failure.
        MountCase{"TheFileSystemIsMountedAlready",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true, {"/media/someone/A"})}},
                  json::array(),
                  {},
                  "/dev/sdx",
                  {},
                  kIOReturnSuccess}),
    [](const testing::TestParamInfo<MountCase>& info) { return info.param.name; });

TEST_F(UdisksMountTest, DiskFoundThroughTheFileItsNameLeadsTo) {
    zt::test::TempDir dir;
    dir.write("node", "");
    ASSERT_EQ(symlink(dir.file("node").c_str(), dir.file("link").c_str()), 0);
    const std::string device = plat::sat::resolvedPath(dir.file("node"));
    ASSERT_FALSE(device.empty());
    startUdisks({{"objects",
                  {{kDevices + "sdx", disk(device, table({"sdx1"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}}}});
    EXPECT_EQ(plat::sat::mountUnlockedDisk(7, dir.file("link"), steps()), kIOReturnSuccess);
    EXPECT_EQ(mounts(), std::vector<std::string>{kDevices + "sdx1"});
}

TEST_F(UdisksMountTest, FailedRescanMountsNothing) {
    startUdisks({{"objects",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}}}});
    zt::test::StdoutCapture out;
    EXPECT_EQ(plat::sat::mountUnlockedDisk(7, "/dev/sdx", steps(std::chrono::seconds(5), -EBUSY)),
              kZTReturnNotMounted);
    EXPECT_EQ(out.take(), "");
    EXPECT_EQ(rescanned_, std::vector<int>{7});
    EXPECT_EQ(bus_.calls(), std::vector<std::string>{});
}

// The real rescan, BLKRRPART, given descriptors that are no disk: the kernel refuses it.
TEST_F(UdisksMountTest, RealRescanOfSomethingThatIsNoDiskFails) {
    startUdisks({{"objects",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}}}});
    zt::test::TempDir dir;
    dir.write("file", "not a disk");
    int file = open(dir.file("file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    for (int fd : {file, pipeFds[0]}) {
        EXPECT_EQ(plat::sat::mountUnlockedDisk(fd, "/dev/sdx"), kZTReturnNotMounted) << fd;
    }
    close(file);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_EQ(mounts(), std::vector<std::string>{});
}

TEST_F(UdisksMountTest, WithoutUdisksTheRescanIsAll) {
    EXPECT_EQ(plat::sat::mountUnlockedDisk(7, "/dev/sdx", steps()), kIOReturnSuccess);
    EXPECT_EQ(rescanned_, std::vector<int>{7});
}

TEST_F(UdisksMountTest, WithoutASystemBusTheRescanIsAll) {
    ScopedVariable noBus("DBUS_SYSTEM_BUS_ADDRESS",
                         ("unix:path=" + bus_.dir().file("no-socket")).c_str());
    EXPECT_EQ(plat::sat::mountUnlockedDisk(7, "/dev/sdx", steps()), kIOReturnSuccess);
    EXPECT_EQ(rescanned_, std::vector<int>{7});
}

// A bus that takes the connection and then drops it refuses this process: the person must be
// told the drive is not mounted, not see it pass for done.
TEST_F(UdisksMountTest, ABusThatRefusesTheConnectionIsAFailedMount) {
    const std::string path = bus_.dir().file("refusing-socket");
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    std::thread refuser([listener] {
        for (int i = 0; i < 2; ++i) {  // the person's connection, then root's
            int connection = accept(listener, nullptr, nullptr);
            if (connection < 0)
                return;
            close(connection);
        }
    });
    ScopedVariable refusing("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str());
    const std::string errPath = bus_.dir().file("stderr");
    std::fflush(stderr);
    int saved = dup(2);
    int capture = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, 2);
    kern_return_t code =
        plat::sat::mountFileSystems("/dev/sdx", steps(), plat::sat::BusCaller::Self);
    std::fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    ::close(capture);
    const std::string err = zt::test::readFile(errPath);
    shutdown(listener, SHUT_RDWR);
    close(listener);
    refuser.join();
    EXPECT_EQ(code, kZTReturnNotMounted);
    EXPECT_NE(err.find("zantrel-unlock: /dev/sdx: the system bus refused the connection"),
              std::string::npos)
        << err;
    EXPECT_EQ(mounts(), std::vector<std::string>{});
}

// Run through sudo, udisks2 is asked by the person who ran sudo; the process is root again
// afterwards.
TEST_F(UdisksMountTest, UnderSudoThePersonAsks) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to take on another user's identity";
    startUdisks({{"objects",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}}}});
    ScopedVariable uid("SUDO_UID", "65534");
    ScopedVariable gid("SUDO_GID", "65534");
    ScopedVariable user("SUDO_USER", "nobody");
    EXPECT_EQ(plat::sat::mountUnlockedDisk(7, "/dev/sdx", steps()), kIOReturnSuccess);
    EXPECT_EQ(bus_.calls(),
              (std::vector<std::string>{"rescan", "mount " + kDevices + "sdx1 uid=65534 pid=" +
                                                      std::to_string(getpid()) + " options="}));
    EXPECT_EQ(geteuid(), 0u);
    EXPECT_EQ(getegid(), 0u);
}

// The utility's half behind its helper: no rescan of its own, and udisks2 asked by the
// process's own user even under sudo.
TEST_F(UdisksMountTest, TheUtilitysHalfAsksAsItselfWithoutARescan) {
    startUdisks({{"objects",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}}}});
    ScopedVariable uid("SUDO_UID", "65534");
    ScopedVariable gid("SUDO_GID", "65534");
    EXPECT_EQ(plat::sat::mountFileSystems("/dev/sdx", steps(), plat::sat::BusCaller::Self),
              kIOReturnSuccess);
    EXPECT_EQ(rescanned_, std::vector<int>{});
    EXPECT_EQ(
        bus_.calls(),
        (std::vector<std::string>{"mount " + kDevices + "sdx1 uid=" + std::to_string(geteuid()) +
                                  " pid=" + std::to_string(getpid()) + " options="}));
}

// Behind the helper, which may not read a partition table: udisks2 is asked to, by the
// utility's process as its own user, on the disk's object, and its partition is waited for.
// udisks2 refusing is a failed mount, told on standard error.
struct UdisksRescanCase {
    const char* name;
    bool refused;
    std::vector<std::string> calls;  // after "rescan <disk> uid=... pid=..."
    kern_return_t result;
    std::string complaint;
};

void PrintTo(const UdisksRescanCase& c, std::ostream* out) {
    *out << c.name;
}

class RescanByUdisks : public UdisksMountTest,
                       public testing::WithParamInterface<UdisksRescanCase> {};

TEST_P(RescanByUdisks, AskedOnTheDisksObjectBeforeTheMount) {
    const auto& c = GetParam();
    json refused = c.refused ? json::array({kDevices + "sdx"}) : json::array();
    startUdisks({{"objects", {{kDevices + "sdx", disk("/dev/sdx")}}},
                 {"stages",
                  {{{"delay", 0.3},
                    {"objects",
                     {{kDevices + "sdx", table({"sdx1"})},
                      {kDevices + "sdx1", partition("sdx1", "sdx", true)}}}}}},
                 {"failRescan", refused}});
    StderrCapture err(bus_.dir().file("stderr"));
    EXPECT_EQ(plat::sat::mountFileSystems("/dev/sdx", steps(std::chrono::seconds(5)),
                                          plat::sat::BusCaller::Self, plat::sat::Rescan::ByUdisks),
              c.result);
    EXPECT_EQ(err.take(), c.complaint);
    EXPECT_EQ(rescanned_, std::vector<int>{});
    const std::string caller =
        " uid=" + std::to_string(geteuid()) + " pid=" + std::to_string(getpid());
    std::vector<std::string> expected = {"rescan " + kDevices + "sdx" + caller};
    for (const auto& call : c.calls) expected.push_back(call + caller + " options=");
    EXPECT_EQ(bus_.calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RescanByUdisks,
    testing::Values(UdisksRescanCase{"ThePartitionComesAndIsMounted",
                                     false,
                                     {"mount " + kDevices + "sdx1"},
                                     kIOReturnSuccess,
                                     ""},
                    UdisksRescanCase{"UdisksRefuses",
                                     true,
                                     {},
                                     kZTReturnNotMounted,
                                     "zantrel-unlock: /dev/sdx: udisks2 did not read its partition "
                                     "table again: Error rescanning: device busy\n"}),
    [](const testing::TestParamInfo<UdisksRescanCase>& info) { return info.param.name; });

TEST_F(UdisksMountTest, AsRootWithoutSudoRootAsks) {
    startUdisks({{"objects",
                  {{kDevices + "sdx", disk("/dev/sdx", table({"sdx1"}))},
                   {kDevices + "sdx1", partition("sdx1", "sdx", true)}}}});
    EXPECT_EQ(plat::sat::mountUnlockedDisk(7, "/dev/sdx", steps()), kIOReturnSuccess);
    EXPECT_EQ(bus_.calls(),
              (std::vector<std::string>{
                  "rescan", "mount " + kDevices + "sdx1 uid=" + std::to_string(geteuid()) +
                                " pid=" + std::to_string(getpid()) + " options="}));
}

}  // namespace
