// The SAT driver published in the IOKit stand-in and driven by the utility's own operation
// sequences, on made-up drives; and which drives discovery publishes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "IOKit.h"
#include "bridge_errors.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "iokit/io_registry.h"
#include "sat/drive_discovery.h"
#include "sat/sat_driver.h"
#include "support/capture_stdout.h"
#include "support/fake_sat_host.h"
#include "testing.h"

namespace {

using namespace plat::sat;
using zt::test::FakeDrive;
using zt::test::FakeSatHost;
using zt::test::passwordBlock;

// A drive with user password "pw" and master password "M", security enabled and locked; tests
// change single fields from there.
FakeDrive locked(const std::string& path) {
    FakeDrive d;
    d.path = path;
    d.ata.state().userPassword = passwordBlock("pw");
    d.ata.state().masterPassword = passwordBlock("M");
    d.ata.state().enabled = true;
    d.ata.state().locked = true;
    return d;
}

// Publishes SAT drivers for the host's fake drives in the shared registry so the utility's IOKit
// calls can run against them; TearDown checks that nothing was left open.
class Published : public testing::Test {
  protected:
    // Passes every fake path through namedDrives, with master password "M" only when asked.
    // host.sent is cleared at the end so expectations count only commands sent after publishing.
    void publish(bool withMaster) {
        std::vector<std::string> paths;
        for (const auto& d : host.drives) paths.push_back(d.path);
        std::shared_ptr<const MasterPassword> master;
        if (withMaster)
            master = std::make_shared<const MasterPassword>(passwordBlock("M").data(), 1);
        auto service = makeSatDriveService(namedDrives(paths, host), master, host);
        // Keeps the bus log in memory so tests can read it back with busLog().
        plat::testing::keepBusLogInMemory(true);
        plat::IoRegistry::shared().reset(makeSatDrivers(service), "");
        host.sent.clear();
    }
    // Runs the utility's own lookup and returns its iterator; the caller releases it.
    io_iterator_t lookUp() {
        io_iterator_t iterator = 0;
        EXPECT_EQ(MyFindATASecurityDevices(&iterator), kIOReturnSuccess);
        return iterator;
    }
    // Every connection must have been closed by the test itself. The registry is emptied first,
    // and only then must no descriptor of the fake drives remain open.
    void TearDown() override {
        EXPECT_EQ(plat::testing::openConnections(), 0u);
        plat::IoRegistry::shared().reset({}, "");
        EXPECT_EQ(host.openDescriptors, 0);
    }

    FakeSatHost host;
};

// Unlock with mounting asked for: both drives end unlocked, with the password disabled and mounted
// once.
TEST_F(Published, TheUnlockSequenceUnlocksAndMountsEveryDrive) {
    host.drives = {locked("/dev/fake0"), locked("/dev/fake1")};
    publish(false);
    io_iterator_t iterator = lookUp();
    auto block = passwordBlock("pw");
    zt::test::StdoutCapture out;
    EXPECT_EQ(UnlockATASecurityDevices(iterator, block.data(), true), kIOReturnSuccess);
    IOObjectRelease(iterator);
    for (const auto& d : host.drives) {
        EXPECT_FALSE(d.locked()) << d.path;
        EXPECT_FALSE(d.enabled()) << d.path;
        EXPECT_EQ(d.mounts, 1) << d.path;
    }
    // Per drive: status; unlock and disable password, each confirmed; mount (its IDENTIFY).
    const std::vector<std::uint8_t> perDrive = {0xec, 0xf2, 0xec, 0xf6, 0xec, 0xec};
    // The two drives are served one after the other, so the sequence is the per-drive list twice,
    // not interleaved.
    std::vector<std::uint8_t> expected = perDrive;
    expected.insert(expected.end(), perDrive.begin(), perDrive.end());
    EXPECT_EQ(host.ataCommands(), expected);
    // The bus log must hold the call made on /dev/fake1 with result 0x00000000, showing the second
    // drive's calls are logged too.
    EXPECT_NE(plat::testing::busLog().find("cmd /dev/fake1 2 in=- out=0 -> 0x00000000"),
              std::string::npos)
        << plat::testing::busLog();
}

TEST_F(Published, TheEraseWarningNamesEachDriveByModelSerialAndNode) {
    host.drives = {locked("/dev/fake0"), locked("/dev/fake1")};
    // Drive 1 gets another model and no serial, so its entry drops the serial and keeps the model
    // and node.
    host.drives[1].ata.identity().model = "OTHER DISK";
    host.drives[1].ata.identity().serial = "";
    publish(true);
    io_iterator_t iterator = lookUp();
    SecurityStatus status;
    Str255 names = {};
    zt::test::StdoutCapture out;
    EXPECT_EQ(GetATASecurityStatusAndNames(iterator, &status, names), kIOReturnSuccess);
    IOObjectRelease(iterator);
    // names is a Pascal string: byte 0 holds the length and the text follows, with entries joined
    // by ", ".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(names + 1), names[0]),
              "FAKE DISK S123 (/dev/fake0), OTHER DISK (/dev/fake1)");
}

TEST_F(Published, AWrongPasswordIsReportedAndTheDriveStaysLocked) {
    host.drives = {locked("/dev/fake0")};
    // The fake drive reports the rejection in fixed-format sense data, and the wrong password must
    // still be recognised as kIOReturnNotPermitted.
    host.drives[0].bridge.senseFormat = plat::SenseFormat::Fixed;
    publish(false);
    io_iterator_t iterator = lookUp();
    auto block = passwordBlock("nope");
    zt::test::StdoutCapture out;
    EXPECT_EQ(UnlockATASecurityDevices(iterator, block.data(), false), kIOReturnNotPermitted);
    IOObjectRelease(iterator);
    EXPECT_TRUE(host.drives[0].locked());
    // One wrong unlock leaves four attempts, the same count the duplicate-path test below expects
    // after a single wrong password.
    EXPECT_EQ(host.drives[0].attemptsLeft(), 4);
    EXPECT_EQ(host.drives[0].mounts, 0);
}

TEST_F(Published, EraseWithTheMasterPasswordErases) {
    host.drives = {locked("/dev/fake0")};
    publish(true);
    io_iterator_t iterator = lookUp();
    zt::test::StdoutCapture out;
    // With the master password file published, erase needs nothing typed and erases the drive.
    EXPECT_EQ(SecureEraseATASecurityDevice(iterator), kIOReturnSuccess);
    IOObjectRelease(iterator);
    EXPECT_TRUE(host.drives[0].erased());
}

TEST_F(Published, EraseWithoutTheMasterPasswordSendsNothing) {
    host.drives = {locked("/dev/fake0")};
    publish(false);
    io_iterator_t iterator = lookUp();
    zt::test::StdoutCapture out;
    // Without any master password the erase is refused before a security command goes out.
    EXPECT_EQ(SecureEraseATASecurityDevice(iterator), kZTReturnNeedsMasterPassword);
    IOObjectRelease(iterator);
    EXPECT_EQ(host.ataCommands(), std::vector<std::uint8_t>{0xec});  // the status query only
    EXPECT_FALSE(host.drives[0].erased());
}

// Before the erase warning: a driver without a master password file says so in the status
// answer, for every drive, and the query that lists them tells it unless the utility has one.
struct ReadinessCase {
    // Whether a master password file is published, whether one was typed, and the status query's
    // expected result.
    const char* name;
    bool masterFile;
    Boolean masterTyped;
    kern_return_t expected;
};

void PrintTo(const ReadinessCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds on the Published fixture so the same publishing and teardown checks apply.
class EraseReadiness : public Published, public ::testing::WithParamInterface<ReadinessCase> {};

// In every case the status query sends one IDENTIFY per drive and still fills the names, so the
// warning can list the drives whatever the result.
TEST_P(EraseReadiness, IsToldBeforeAnythingIsSent) {
    host.drives = {locked("/dev/fake0"), locked("/dev/fake1")};
    publish(GetParam().masterFile);
    io_iterator_t iterator = lookUp();
    SecurityStatus status;
    Str255 names = {};
    zt::test::StdoutCapture out;
    EXPECT_EQ(GetATASecurityStatusAndNames(iterator, &status, names, GetParam().masterTyped),
              GetParam().expected);
    IOObjectRelease(iterator);
    EXPECT_GT(names[0], 0);  // the drives are still named
    EXPECT_EQ(host.ataCommands(), (std::vector<std::uint8_t>{0xec, 0xec}));
}

// Only when there is neither a file nor a typed master password does the query return
// kZTReturnNeedsMasterPassword.
INSTANTIATE_TEST_SUITE_P(
    BeforeTheWarning, EraseReadiness,
    ::testing::Values(ReadinessCase{"NoMasterAnywhere", false, false, kZTReturnNeedsMasterPassword},
                      ReadinessCase{"MasterTyped", false, true, kIOReturnSuccess},
                      ReadinessCase{"MasterFile", true, false, kIOReturnSuccess}),
    [](const auto& info) { return std::string(info.param.name); });

// A master password typed in the window goes with erase prepare and is the one erase unit sends.
TEST_F(Published, EraseWithATypedMasterPasswordErasesOnlyWhenItIsRight) {
    // Each pass republishes fresh locked drives, so the wrong "X" attempt leaves nothing behind
    // for the right "M" one.
    for (const char* typed : {"X", "M"}) {
        SCOPED_TRACE(typed);
        host.drives = {locked("/dev/fake0")};
        publish(false);
        io_iterator_t iterator = lookUp();
        auto block = passwordBlock(typed);
        zt::test::StdoutCapture out;
        kern_return_t result = SecureEraseATASecurityDevice(iterator, block.data());
        IOObjectRelease(iterator);
        bool right = std::string(typed) == "M";
        EXPECT_EQ(result, right ? kIOReturnSuccess : kIOReturnNotPermitted);
        EXPECT_EQ(host.drives[0].erased(), right);
        // status, prepare, unit (and IDENTIFY around them)
        auto sent = host.ataCommands();
        // Erase unit goes out exactly once in both passes: a wrong typed master password is not
        // caught before erase unit but fails there.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), std::uint8_t(0xf4)), 1);
    }
}

// Connection type 1 is refused with kIOReturnUnsupported, while the service still answers for its
// class name.
TEST_F(Published, OnlyConnectionTypeZeroOpens) {
    host.drives = {locked("/dev/fake0")};
    publish(false);
    io_iterator_t iterator = lookUp();
    io_service_t service = IOIteratorNext(iterator);
    io_connect_t connection = 0;
    EXPECT_EQ(IOServiceOpen(service, mach_task_self_, 1, &connection), kIOReturnUnsupported);
    io_name_t name;
    EXPECT_EQ(IOObjectGetClass(service, name), kIOReturnSuccess);
    EXPECT_STREQ(name, "ZantrelBlockStorageServices");
    IOObjectRelease(service);
    IOObjectRelease(iterator);
}

// Two connections share one descriptor. Closing the first leaves the second usable, and closing
// the last releases the descriptor.
TEST_F(Published, ConnectionsToOneDriveShareOneOpening) {
    host.drives = {locked("/dev/fake0")};
    publish(false);
    io_iterator_t iterator = lookUp();
    io_service_t service = IOIteratorNext(iterator);
    io_connect_t first = 0, second = 0;
    ASSERT_EQ(IOServiceOpen(service, mach_task_self_, 0, &first), kIOReturnSuccess);
    ASSERT_EQ(IOServiceOpen(service, mach_task_self_, 0, &second), kIOReturnSuccess);
    EXPECT_EQ(host.openDescriptors, 1);
    EXPECT_EQ(IOServiceClose(first), kIOReturnSuccess);
    std::uint32_t size = 0;
    // A call with no scalars in or out on the remaining connection must still succeed after the
    // first connection is closed.
    EXPECT_EQ(io_connect_method_scalarI_scalarO(second, 0, nullptr, 0, nullptr, &size),
              kIOReturnSuccess);
    EXPECT_EQ(IOServiceClose(second), kIOReturnSuccess);
    EXPECT_EQ(host.openDescriptors, 0);
    IOObjectRelease(service);
    IOObjectRelease(iterator);
}

// Which of the host's USB disks discovery publishes.
struct DiscoveryCase {
    // setup changes the locked drive before discovery; published says whether securityDrives keeps
    // it.
    std::string name;
    std::function<void(FakeDrive&)> setup;
    bool published;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) {
    *os << c.name;
}

class Discovery : public testing::TestWithParam<DiscoveryCase> {};

// Discovery may send only IDENTIFY. Every recorded command block must carry 0xec at the command
// byte (14 for the 16-byte form, 9 for the 12-byte one), and no descriptor may stay open.
TEST_P(Discovery, PublishesSecurityDrivesAndThoseItMayNotUse) {
    FakeSatHost host;
    FakeDrive drive = locked("/dev/fake0");
    GetParam().setup(drive);
    host.drives = {drive};
    auto found = securityDrives({{"/dev/fake0", "UDEV MODEL", "UDEVSERIAL"}}, host);
    EXPECT_EQ(found.size(), GetParam().published ? 1u : 0u);
    EXPECT_EQ(host.openDescriptors, 0);
    for (const auto& c : host.sent) EXPECT_EQ(c.cdb[c.cdb[0] == 0x85 ? 14 : 9], 0xec);
}

// Worked: a drive refusing open with EACCES, or pass-through with EPERM, is kept; one without a
// password, or gone (ENXIO), is left out. A drive passing neither size is kept here because it is
// the only one.
INSTANTIATE_TEST_SUITE_P(
    Disks, Discovery,
    testing::Values(
        DiscoveryCase{"PasswordSet", [](FakeDrive&) {}, true},
        DiscoveryCase{"PasswordSetSeenInWord85Only",
                      [](FakeDrive& d) { d.ata.identity().reportsSecurityStatus = false; }, true},
        DiscoveryCase{"NoPassword", [](FakeDrive& d) { d.ata.state().enabled = false; }, false},
        DiscoveryCase{"NotOpenableForRights", [](FakeDrive& d) { d.openError = EACCES; }, true},
        DiscoveryCase{"PassThroughNotPermitted", [](FakeDrive& d) { d.sgIoError = EPERM; }, true},
        DiscoveryCase{"Gone", [](FakeDrive& d) { d.openError = ENXIO; }, false},
        DiscoveryCase{"NoPassThroughAndNoOtherDrive",
                      [](FakeDrive& d) {
                          d.bridge.passes16 = false;
                          d.bridge.passes12 = false;
                      },
                      true}),
    [](const testing::TestParamInfo<DiscoveryCase>& info) { return info.param.name; });

// A disk without pass-through is dropped when another disk has security enabled, but kept when the
// rest have no password, as with fake0 and fake1 alone.
TEST(Discovery, AnEnclosureWithoutPassThroughGivesWayToADriveWithSecurity) {
    FakeSatHost host;
    FakeDrive stick = locked("/dev/fake0");
    stick.bridge.passes16 = false;
    stick.bridge.passes12 = false;
    FakeDrive plain = locked("/dev/fake1");
    plain.ata.state().enabled = false;
    host.drives = {stick, plain, locked("/dev/fake2")};
    auto found = securityDrives(
        {{"/dev/fake0", "", ""}, {"/dev/fake1", "", ""}, {"/dev/fake2", "", ""}}, host);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].info.name, "/dev/fake2");

    auto alone = securityDrives({{"/dev/fake0", "", ""}, {"/dev/fake1", "", ""}}, host);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].info.name, "/dev/fake0");
    EXPECT_EQ(host.openDescriptors, 0);
}

// namedDrives keeps every path in the given order, even one that does not exist or has no
// password. For sg9 it records the model and serial read by IDENTIFY and that only the 12-byte
// form passes.
TEST(Discovery, NamedDrivesArePublishedInOrderWhateverTheyAnswer) {
    FakeSatHost host;
    FakeDrive twelve = locked("/dev/sg9");
    twelve.bridge.passes16 = false;
    twelve.ata.identity().model = "BRIDGED DISK";
    FakeDrive plain = locked("/dev/fake1");
    plain.ata.state().enabled = false;
    host.drives = {twelve, plain};
    auto found = namedDrives({"/dev/fake1", "/made/up", "/dev/sg9"}, host);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].info.name, "/dev/fake1");
    EXPECT_EQ(found[1].info.name, "/made/up");
    EXPECT_EQ(found[2].info.name, "/dev/sg9");
    EXPECT_EQ(found[2].info.model, "BRIDGED DISK");
    EXPECT_EQ(found[2].info.serial, "S123");
    EXPECT_EQ(found[2].passThrough, PassThroughSize::Twelve);
    EXPECT_EQ(host.openDescriptors, 0);
    // Read-only: a descriptor opened for writing, once closed, has udev probe the disk and the
    // kernel read a locked drive's partition table again, holding every other open meanwhile.
    for (const auto& [path, flags] : host.opens) EXPECT_EQ(flags, O_RDONLY | O_NONBLOCK) << path;
}

// A disk named twice, by the same path or by a link beside its node (the same st_rdev), is one
// drive: listed once in the erase warning, and a wrong password costs it one attempt, not two.
TEST(Discovery, ADiskNamedTwiceIsServedOnce) {
    // The link shares the device number of /dev/fake0, so both a repeated path and a link to the
    // same node fold into one entry that keeps the first name.
    FakeSatHost host;
    FakeDrive link = locked("/dev/disk/by-id/usb-FAKE");
    link.device = makedev(8, 16);  // the node of the first drive in the list
    host.drives = {locked("/dev/fake0"), link};
    auto found = namedDrives({"/dev/fake0", "/dev/disk/by-id/usb-FAKE", "/dev/fake0"}, host);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].info.name, "/dev/fake0");

    // Publishing a doubled path and unlocking with a wrong password must reach the drive once,
    // which four attempts left confirms.
    plat::testing::keepBusLogInMemory(true);
    plat::IoRegistry::shared().reset(
        makeSatDrivers(
            makeSatDriveService(namedDrives({"/dev/fake0", "/dev/fake0"}, host), nullptr, host)),
        "");
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), kIOReturnSuccess);
    auto block = passwordBlock("wrong");
    zt::test::StdoutCapture quiet;
    EXPECT_EQ(UnlockATASecurityDevices(iterator, block.data(), false), kIOReturnNotPermitted);
    IOObjectRelease(iterator);
    EXPECT_EQ(host.drive("/dev/fake0").attemptsLeft(), 4);
    plat::IoRegistry::shared().reset({}, "");
}

// What a drive says of itself reaches the person's screen: only printable ASCII of it does.
TEST(Discovery, ControlCharactersOfTheDrivesStringsAreDropped) {
    FakeSatHost host;
    FakeDrive hostile = locked("/dev/fake0");
    // Worked: newline, ESC, DEL and bytes from 0x80 up are dropped but the printable "[2J" stays,
    // giving "EVIL[2J DISK"; "\rS1\t23\x9b" becomes "S123".
    hostile.ata.identity().model = "EVIL\n\x1b[2J\x7f DISK\xe2\x80\xae";
    hostile.ata.identity().serial = "\rS1\t23\x9b";
    host.drives = {hostile};
    auto found = namedDrives({"/dev/fake0"}, host);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].info.model, "EVIL[2J DISK");
    EXPECT_EQ(found[0].info.serial, "S123");
    // The display name is built from the cleaned strings: model, serial, then the node in
    // parentheses.
    auto service = makeSatDriveService(found, nullptr, host);
    auto drivers = makeSatDrivers(service);
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0]->displayName(), "EVIL[2J DISK S123 (/dev/fake0)");
}

TEST(Discovery, AServiceListsItsDrivesWithModelAndSerial) {
    FakeSatHost host;
    host.drives = {locked("/dev/fake0")};
    // Discovery is given empty model and serial strings, so the names the service lists are the
    // ones read from the drive.
    auto service =
        makeSatDriveService(securityDrives({{"/dev/fake0", "", ""}}, host), nullptr, host);
    auto drives = service->drives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].name, "/dev/fake0");
    EXPECT_EQ(drives[0].model, "FAKE DISK");
    EXPECT_EQ(drives[0].serial, "S123");
}

}  // namespace
