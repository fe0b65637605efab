// The SAT driver's ten selectors, and describe for the drive list, on made-up drives: what each
// sends, and the code a person can act on for every way it can end.
#include "sat/sat_drive_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ata/call_shapes.h"
#include "ata/security_status.h"
#include "bridge_errors.h"
#include "sat/call_translation.h"
#include "support/fake_sat_host.h"

namespace {

using namespace plat::sat;
using plat::CallForm;
using plat::MethodCall;
using zt::test::FakeDrive;
using zt::test::FakeSatHost;
using zt::test::passwordBlock;
using Bytes = std::vector<std::uint8_t>;

// A locked drive with user password "right" and master password "M".
FakeDrive lockedDrive() {
    // The fake's security state and identity decide what the fake bridge answers: security enabled
    // and locked, both passwords stored as password blocks, and an erase-time word of 0x001e.
    FakeDrive d;
    d.path = "/dev/fake0";
    d.ata.state().userPassword = passwordBlock("right");
    d.ata.state().masterPassword = passwordBlock("M");
    d.ata.state().enabled = true;
    d.ata.state().locked = true;
    // EraseModes reads 0x001e as 30 units, so a normal erase gets 2 times 30 times 120000 ms,
    // 7200000 ms, plus kEraseMarginMs.
    d.ata.identity().eraseTimeWord = 0x001e;
    return d;
}

// Serves one fake drive through makeSatDriveService and opens one session on it, so each test
// starts with one descriptor open; host, service and session stay public for tests to inspect and
// drive.
class Harness {
  public:
    // withMaster false passes a null master password, which the erase and given-master cases
    // expect to answer kZTReturnNeedsMasterPassword.
    explicit Harness(FakeDrive drive, bool withMaster = true) {
        host.drives.push_back(std::move(drive));
        std::shared_ptr<const MasterPassword> master;
        if (withMaster) {
            auto bytes = passwordBlock("M");
            // Built from the block for "M" with a count of 1; GivenMasterUnlock expects just 'M'
            // followed by zeros in the block that reaches the drive.
            master = std::make_shared<const MasterPassword>(bytes.data(), 1);
        }
        ServedDrive served;
        // The served drive is named by the fake's path; describe and translateCall refer to it as
        // drive index 0.
        served.info.name = host.drives[0].path;
        // The service receives the list of served drives, the shared master and the fake host it
        // sends through.
        service = makeSatDriveService({served}, master, host);
        // Connection type 0 is the only type OnlyConnectionTypeZeroOpens accepts; this session
        // holds one descriptor from here on.
        EXPECT_EQ(service->open(0, 0, &session), kIOReturnSuccess);
    }

    // The operation of the bridge selector, with the password's block where it takes one.
    kern_return_t send(int selector, const std::string& password = "") {
        return sendOn(session, selector, password);
    }
    // Lets a test send on a session id other than the harness's, as
    // AFailedPrepareTellsNoEraseTimeout does with one never opened.
    kern_return_t sendOn(SessionId on, int selector, const std::string& password = "") {
        // The block is built and copied for every selector, whether or not the call uses it.
        auto bytes = passwordBlock(password);
        PasswordBlock block;
        std::memcpy(block, bytes.data(), sizeof block);
        // Filled by the status call and then dropped; tests that need the record call status
        // directly.
        SecurityStatusRecord status;
        switch (selector) {
            case kZTCmdTest:
                return service->test(on);
            case kZTCmdUnlock:
                return service->unlock(on, block, PasswordKind::User);
            case kZTCmdMountDrive:
                return service->mount(on);
            case kZTCmdUnlockAndMount:
                return service->unlockAndMount(on, block);
            case kZTCmdGetSecurityStatus:
                return service->status(on, status);
            case kZTCmdSetSecurityPassword:
                return service->setPassword(on, block, plat::sat::SecurityLevel::High);
            case kZTCmdDisableSecurityPassword:
                return service->disablePassword(on, block);
            case kZTCmdPrepareSecureErase:
                // Prepare reports the erase timeout through eraseTimeoutMs, which tests read after
                // each send(7); a failed prepare leaves it zero.
                return service->erasePrepare(on, nullptr, eraseTimeoutMs);
            case kZTCmdSecureEraseUnit:
                return service->eraseUnit(on, eraseMode);
        }
        // A selector outside the switch is refused here without reaching the service.
        return kIOReturnInvalid;
    }

    // The served drive, which tests alter between calls to change what the fake answers.
    FakeDrive& drive() { return host.drives[0]; }
    // The mode erase unit (selector 8) is sent in.
    plat::sat::EraseMode eraseMode = plat::sat::EraseMode::Normal;

    // Records each command sent, the open descriptors, the ordered event log and an optional
    // answer hook that can replace the drive's reply; the constructor body can push into it
    // because members are built before the body runs.
    FakeSatHost host;
    // Tests call its methods directly or through translateCall.
    std::shared_ptr<DriveService> service;
    SessionId session = 0;
    // Zeroed by any failed prepare, as AFailedPrepareTellsNoEraseTimeout checks even after an
    // earlier success.
    std::uint32_t eraseTimeoutMs = 0;  // what the last erase prepare told
};

// One call in a case's sequence: the selector number as the bridge uses it and the password its
// block is made from.
struct Step {
    int selector;
    std::string password;
};

// A case runs its steps in order on a fresh locked drive altered by setup, checks only the last
// step's code, and compares every ATA command byte sent across all steps; the case names pair
// selectors 0 to 8 with test, unlock, mount, unlock and mount, status, set password, disable
// password, erase prepare and erase unit.
struct CodeCase {
    std::string name;
    std::function<void(FakeDrive&)> setup;
    bool master;
    std::vector<Step> steps;
    kern_return_t expected;  // of the last step
    Bytes commands;          // the ATA commands sent by all steps, in order
};
void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Codes : public testing::TestWithParam<CodeCase> {};

TEST_P(Codes, AreOnesAPersonCanActOn) {
    const CodeCase& c = GetParam();
    FakeDrive drive = lockedDrive();
    if (c.setup)
        c.setup(drive);
    Harness h(drive, c.master);
    // Starts as kIOReturnInvalid so a case with no steps could not pass its check by accident.
    kern_return_t result = kIOReturnInvalid;
    for (const Step& step : c.steps) result = h.send(step.selector, step.password);
    EXPECT_EQ(result, c.expected) << std::hex << result;
    // Each password command is followed by an IDENTIFY (0xec) that reads the drive's state back,
    // so the expected lists pair them; 0xf1 set password, 0xf2 unlock, 0xf3 erase prepare, 0xf4
    // erase unit and 0xf6 disable password are the ATA security command codes.
    EXPECT_EQ(h.host.ataCommands(), c.commands);
}

// Setup leaving the password enabled but the drive unlocked.
void unlocked(FakeDrive& d) {
    d.ata.state().locked = false;
}

// When the bridge hides errors, drops sense data or returns no registers, the code still comes
// from the IDENTIFY that follows; NeitherPassThrough sends 0xf2 once for each pass-through the
// bridge refuses; failures to open the disk send nothing; the NoPasswordSet cases learn from the
// status IDENTIFY and send no 0xf2 or 0xf6; erase prepare without a master or with the disk busy,
// and erase unit without a prepare, send nothing.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Codes,
    testing::Values(
        CodeCase{"Test", nullptr, true, {{0, ""}}, kIOReturnSuccess, {0xec}},
        CodeCase{"RightPassword", nullptr, true, {{1, "right"}}, kIOReturnSuccess, {0xf2, 0xec}},
        CodeCase{"WrongPasswordDescriptorSense",
                 nullptr,
                 true,
                 {{1, "wrong"}},
                 kIOReturnNotPermitted,
                 {0xf2, 0xec}},
        CodeCase{"WrongPasswordFixedSense",
                 [](FakeDrive& d) { d.bridge.senseFormat = plat::SenseFormat::Fixed; },
                 true,
                 {{1, "wrong"}},
                 kIOReturnNotPermitted,
                 {0xf2, 0xec}},
        CodeCase{"WrongPasswordWithoutRegisters",
                 [](FakeDrive& d) { d.bridge.returnsRegisters = false; },
                 true,
                 {{1, "wrong"}},
                 kIOReturnNotPermitted,
                 {0xf2, 0xec}},
        CodeCase{"WrongPasswordFixedSenseWithoutRegisters",
                 [](FakeDrive& d) {
                     // With neither returned registers nor sense data in descriptor format, the
                     // wrong password still yields kIOReturnNotPermitted, here through unlock and
                     // mount (selector 3).
                     d.bridge.returnsRegisters = false;
                     d.bridge.senseFormat = plat::SenseFormat::Fixed;
                 },
                 true,
                 {{3, "wrong"}},
                 kIOReturnNotPermitted,
                 {0xf2, 0xec}},
        CodeCase{"RightPasswordAnsweredWithoutRegisters",
                 [](FakeDrive& d) { d.bridge.successWithoutRegisters = true; },
                 true,
                 {{1, "right"}},
                 kIOReturnSuccess,
                 {0xf2, 0xec}},
        CodeCase{"PasswordRemovalAnsweredWithoutRegisters",
                 [](FakeDrive& d) {
                     // The bridge reports success without registers; with the drive unlocked and
                     // its password enabled, disable (selector 6) with the right password succeeds
                     // as read back by the IDENTIFY that follows.
                     d.bridge.successWithoutRegisters = true;
                     d.ata.state().locked = false;
                 },
                 true,
                 {{6, "right"}},
                 kIOReturnSuccess,
                 {0xf6, 0xec}},
        CodeCase{"WrongPasswordAnsweredWithoutRegistersStaysRefused",
                 [](FakeDrive& d) {
                     // Success claimed without registers does not let a wrong password pass: the
                     // code stays kIOReturnNotPermitted.
                     d.bridge.successWithoutRegisters = true;
                     d.bridge.returnsRegisters = false;
                 },
                 true,
                 {{1, "wrong"}},
                 kIOReturnNotPermitted,
                 {0xf2, 0xec}},
        CodeCase{"NoPasswordSetNothingToUnlock",
                 [](FakeDrive& d) {
                     // With security disabled, status (selector 4) sends only its IDENTIFY, and
                     // the unlock after it sends nothing and answers kZTReturnNoPasswordSet.
                     d.ata.state().enabled = false;
                     d.ata.state().locked = false;
                 },
                 true,
                 {{4, ""}, {1, "right"}},
                 kZTReturnNoPasswordSet,
                 {0xec}},
        CodeCase{"NoPasswordSetNothingToRemove",
                 [](FakeDrive& d) {
                     // The same for disable: after the status read, no 0xf6 is sent.
                     d.ata.state().enabled = false;
                     d.ata.state().locked = false;
                 },
                 true,
                 {{4, ""}, {6, "right"}},
                 kZTReturnNoPasswordSet,
                 {0xec}},
        CodeCase{"LastAttemptSpent",
                 [](FakeDrive& d) { d.ata.state().attemptsLeft = 1; },
                 true,
                 {{1, "wrong"}},
                 kZTReturnAttemptsExhausted,
                 {0xf2, 0xec}},
        CodeCase{"AttemptsAlreadyExhausted",
                 [](FakeDrive& d) { d.ata.state().attemptsLeft = 0; },
                 true,
                 {{1, "right"}},
                 kZTReturnAttemptsExhausted,
                 {0xf2, 0xec}},
        CodeCase{"Frozen",
                 [](FakeDrive& d) {
                     // Unlocked but frozen: the unlock is sent and the IDENTIFY after it turns the
                     // refusal into kZTReturnSecurityFrozen.
                     d.ata.state().locked = false;
                     d.ata.state().frozen = true;
                 },
                 true,
                 {{1, "right"}},
                 kZTReturnSecurityFrozen,
                 {0xf2, 0xec}},
        CodeCase{"NeitherPassThrough",
                 [](FakeDrive& d) {
                     // With both pass-through sizes refused, the unlock is tried once in each and
                     // nothing follows.
                     d.bridge.passes16 = false;
                     d.bridge.passes12 = false;
                 },
                 true,
                 {{1, "right"}},
                 kZTReturnNoPassThrough,
                 {0xf2, 0xf2}},
        CodeCase{"DiskNotOpenableForRights",
                 [](FakeDrive& d) { d.openError = EACCES; },
                 true,
                 {{1, "right"}},
                 kIOReturnNotPrivileged,
                 {}},
        CodeCase{"DiskNotOpenableEperm",
                 [](FakeDrive& d) { d.openError = EPERM; },
                 true,
                 {{0, ""}},
                 kIOReturnNotPrivileged,
                 {}},
        CodeCase{"PassThroughNotPermitted",
                 [](FakeDrive& d) { d.sgIoError = EPERM; },
                 true,
                 {{1, "right"}},
                 kIOReturnNotPrivileged,
                 {0xf2}},
        CodeCase{"DiskGone",
                 [](FakeDrive& d) { d.openError = ENOENT; },
                 true,
                 {{0, ""}},
                 kIOReturnNotResponding,
                 {}},
        CodeCase{"DeviceStopsAnswering",
                 [](FakeDrive& d) { d.sgIoError = ENODEV; },
                 true,
                 {{4, ""}},
                 kIOReturnNotResponding,
                 {0xec}},
        CodeCase{"MountLocked", nullptr, true, {{2, ""}}, kIOReturnNotPermitted, {0xec}},
        CodeCase{"MountUnlocked", unlocked, true, {{2, ""}}, kIOReturnSuccess, {0xec}},
        CodeCase{"UnlockedButNotMountable",
                 [](FakeDrive& d) { d.mountResult = kZTReturnNotMounted; },
                 true,
                 {{3, "right"}},
                 kZTReturnNotMounted,
                 {0xf2, 0xec}},
        CodeCase{"MountStepFailsOtherwise",
                 [](FakeDrive& d) {
                     // A mount failure other than kZTReturnNotMounted is also reported as
                     // kZTReturnNotMounted.
                     d.ata.state().locked = false;
                     d.mountResult = kIOReturnIOError;
                 },
                 true,
                 {{2, ""}},
                 kZTReturnNotMounted,
                 {0xec}},
        CodeCase{"UnlockAndMount", nullptr, true, {{3, "right"}}, kIOReturnSuccess, {0xf2, 0xec}},
        CodeCase{"BridgeHidesAWrongPassword",
                 [](FakeDrive& d) { d.bridge.hidesErrors = true; },
                 true,
                 {{1, "wrong"}},
                 kIOReturnNotPermitted,
                 {0xf2, 0xec}},
        CodeCase{"BridgeHidesTheLastAttempt",
                 [](FakeDrive& d) {
                     // The bridge hides the drive's answer to the last wrong attempt; the
                     // read-back still gives kZTReturnAttemptsExhausted.
                     d.bridge.hidesErrors = true;
                     d.ata.state().attemptsLeft = 1;
                 },
                 true,
                 {{3, "wrong"}},
                 kZTReturnAttemptsExhausted,
                 {0xf2, 0xec}},
        CodeCase{"BridgeHidesARefusedRemoval",
                 [](FakeDrive& d) {
                     // A hidden refusal of disable with a wrong password still ends as
                     // kIOReturnNotPermitted.
                     d.bridge.hidesErrors = true;
                     d.ata.state().locked = false;
                 },
                 true,
                 {{6, "bad"}},
                 kIOReturnNotPermitted,
                 {0xf6, 0xec}},
        CodeCase{"SetPasswordWhileLocked",
                 nullptr,
                 true,
                 {{5, "new"}},
                 kIOReturnNotPermitted,
                 {0xf1, 0xec}},
        CodeCase{"SetPassword",
                 [](FakeDrive& d) {
                     // Unlocked with security disabled, so setting a password at level High
                     // succeeds, with the IDENTIFY after it.
                     d.ata.state().locked = false;
                     d.ata.state().enabled = false;
                 },
                 true,
                 {{5, "new"}},
                 kIOReturnSuccess,
                 {0xf1, 0xec}},
        CodeCase{"BridgeHidesARefusedSetPassword",
                 [](FakeDrive& d) {
                     // Frozen drive whose refusal the bridge hides: the read-back gives
                     // kZTReturnSecurityFrozen instead of success.
                     d.bridge.hidesErrors = true;
                     d.ata.state().locked = false;
                     d.ata.state().enabled = false;
                     d.ata.state().frozen = true;
                 },
                 true,
                 {{5, "new"}},
                 kZTReturnSecurityFrozen,
                 {0xf1, 0xec}},
        CodeCase{"DisableWrongPassword",
                 unlocked,
                 true,
                 {{6, "bad"}},
                 kIOReturnNotPermitted,
                 {0xf6, 0xec}},
        CodeCase{"DisablePassword", unlocked, true, {{6, "right"}}, kIOReturnSuccess, {0xf6, 0xec}},
        CodeCase{"ErasePrepareWithoutMaster",
                 nullptr,
                 false,
                 {{7, ""}},
                 kZTReturnNeedsMasterPassword,
                 {}},
        CodeCase{
            "EraseUnitWithoutMaster", nullptr, false, {{8, ""}}, kZTReturnNeedsMasterPassword, {}},
        CodeCase{"EraseWhilePartitionMounted",
                 [](FakeDrive& d) { d.exclusiveError = EBUSY; },
                 true,
                 {{7, ""}},
                 kIOReturnBusy,
                 {}},
        CodeCase{"EraseUnitWithoutPrepare", nullptr, true, {{8, ""}}, kIOReturnNotReady, {}},
        CodeCase{"EraseWithWrongMaster",
                 [](FakeDrive& d) { d.ata.state().masterPassword = passwordBlock("X"); },
                 true,
                 {{7, ""}, {8, ""}},
                 kIOReturnNotPermitted,
                 {0xec, 0xf3, 0xf4, 0xec}},
        CodeCase{"EraseFrozen",
                 [](FakeDrive& d) {
                     // The prepare reaches a frozen drive and its read-back reports
                     // kZTReturnSecurityFrozen; no erase unit follows.
                     d.ata.state().locked = false;
                     d.ata.state().frozen = true;
                 },
                 true,
                 {{7, ""}},
                 kZTReturnSecurityFrozen,
                 {0xec, 0xf3, 0xec}},
        CodeCase{
            "Erase", nullptr, true, {{7, ""}, {8, ""}}, kIOReturnSuccess, {0xec, 0xf3, 0xf4, 0xec}},
        // GOOD for an erase proves nothing: the drive's state read back decides.
        CodeCase{"BridgeHidesAWrongMasterPassword",
                 [](FakeDrive& d) {
                     // With the stored master not matching, all four commands go out, and the
                     // read-back after 0xf4 makes the result kIOReturnNotPermitted.
                     d.bridge.hidesErrors = true;
                     d.ata.state().masterPassword = passwordBlock("X");
                 },
                 true,
                 {{7, ""}, {8, ""}},
                 kIOReturnNotPermitted,
                 {0xec, 0xf3, 0xf4, 0xec}},
        CodeCase{"BridgeHidesAnEraseOfAFrozenDrive",
                 [](FakeDrive& d) {
                     // A frozen locked drive with hidden errors: prepare and unit both go out and
                     // the read-back reports kZTReturnSecurityFrozen.
                     d.bridge.hidesErrors = true;
                     d.ata.state().frozen = true;
                 },
                 true,
                 {{7, ""}, {8, ""}},
                 kZTReturnSecurityFrozen,
                 {0xec, 0xf3, 0xf4, 0xec}},

        CodeCase{"AnotherCommandGivesUpThePreparedErase",
                 nullptr,
                 true,
                 {{7, ""}, {0, ""}, {8, ""}},
                 kIOReturnNotReady,
                 {0xec, 0xf3, 0xec}}),
    [](const testing::TestParamInfo<CodeCase>& info) { return info.param.name; });

// Host and driver failures of the command itself, for a command with a password.
struct FailureCase {
    // Each case pairs the sg host and driver status bytes the hook writes with the code they must
    // map to.
    std::string name;
    std::uint16_t host, driver;
    kern_return_t expected;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class TransportFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(TransportFailures, AreNeverSuccess) {
    Harness h(lockedDrive());
    // The hook fills in a reply with a zero SCSI status and no sense data but a host or driver
    // failure, and returns true so the fake drive never carries the command out.
    h.host.answer = [&](const zt::test::SentCommand&, sg_io_hdr_t* io) {
        io->status = 0;
        io->host_status = GetParam().host;
        io->driver_status = GetParam().driver;
        io->sb_len_wr = 0;
        return true;
    };
    EXPECT_EQ(h.send(1, "right"), GetParam().expected);
    // The unlock never reached the drive, so it is still locked.
    EXPECT_TRUE(h.drive().locked());
}

// 0x03, 0x04 and 0x07 in the host byte and 0x06 and 0x07 in the driver byte are the Linux SCSI
// codes the case names give: time out, bad target, error, driver timeout and hard error.
INSTANTIATE_TEST_SUITE_P(
    Statuses, TransportFailures,
    testing::Values(FailureCase{"HostTimeOut", 0x03, 0, kIOReturnTimeout},
                    FailureCase{"HostBadTarget", 0x04, 0, kIOReturnNotResponding},
                    FailureCase{"HostError", 0x07, 0, kIOReturnIOError},
                    FailureCase{"DriverTimeout", 0, 0x06, kIOReturnTimeout},
                    FailureCase{"DriverHard", 0, 0x07, kIOReturnIOError}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The erase unit's mode: word 0 bit 1 of its block, and the timeout of the mode's estimate
// (word 89 normal, word 90 enhanced). Prepare cannot know the mode, so it tells the longer of
// the two where the drive offers the enhanced erase. A drive without it aborts the enhanced one.
struct ModeCase {
    const char* name;
    // Whether the identity reports enhanced erase as supported.
    bool offered;
    EraseMode mode;
    // Bit 0 marks the master password and bit 1 the enhanced mode, so 0x01 is a normal erase and
    // 0x03 an enhanced one, both with the master.
    std::uint8_t word0;           // of the erase unit's block
    std::uint32_t preparedUnits;  // the estimate prepare's timeout is made from
    std::uint32_t unitUnits;      // that of the erase unit's own timeout
    // Whether the erase unit succeeds and leaves the drive erased.
    bool erased;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class EraseModes : public testing::TestWithParam<ModeCase> {};

TEST_P(EraseModes, GoIntoTheBlockAndTheTimeout) {
    const ModeCase& c = GetParam();
    FakeDrive drive = lockedDrive();                  // word 89: 30 units
    drive.ata.identity().enhancedEraseTimeWord = 64;  // word 90: 64 units
    drive.ata.identity().enhancedEraseSupported = c.offered;
    Harness h(drive);
    // Each unit counts as 2 minutes (120000 ms), doubled, plus a margin: 30 units give 7200000 ms
    // and 64 units give 15360000 ms, each plus kEraseMarginMs.
    auto timeout = [](std::uint32_t units) { return 2u * units * 120'000u + kEraseMarginMs; };
    // send(7) is erase prepare; its timeout is checked before the mode is chosen, since prepare
    // cannot know it.
    ASSERT_EQ(h.send(7), kIOReturnSuccess);
    EXPECT_EQ(h.eraseTimeoutMs, timeout(c.preparedUnits));
    h.eraseMode = c.mode;
    EXPECT_EQ(h.send(8) == kIOReturnSuccess, c.erased);
    // sent[0] is the IDENTIFY, sent[1] the prepare and sent[2] the erase unit.
    ASSERT_GE(h.host.sent.size(), 3u);
    const auto& erase = h.host.sent[2];
    ASSERT_EQ(erase.cdb[14], 0xf4);  // SECURITY ERASE UNIT
    EXPECT_EQ(erase.timeoutMs, timeout(c.unitUnits));
    // The block is 512 bytes: word 0 in bytes 0 and 1, then the master password from byte 2, here
    // 'M' followed by zeros.
    Bytes expected(512, 0);
    expected[0] = c.word0;
    expected[2] = 'M';
    EXPECT_EQ(erase.dataOut, expected);
    EXPECT_EQ(h.drive().erased(), c.erased);
    // A successful erase leaves the drive unlocked; the aborted enhanced erase leaves it locked.
    EXPECT_EQ(h.drive().locked(), !c.erased);
}

// EnhancedNotOfferedIsAborted still sends the enhanced block with the 64-unit timeout, and the
// drive aborts it.
INSTANTIATE_TEST_SUITE_P(
    Table, EraseModes,
    testing::Values(
        ModeCase{"EnhancedOffered", true, EraseMode::Enhanced, 0x03, 64, 64, true},
        ModeCase{"NormalWhereEnhancedIsOffered", true, EraseMode::Normal, 0x01, 64, 30, true},
        ModeCase{"NormalAlone", false, EraseMode::Normal, 0x01, 30, 30, true},
        ModeCase{"EnhancedNotOfferedIsAborted", false, EraseMode::Enhanced, 0x03, 30, 64, false}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST(SatDriveService, UnlockSendsTheUserPasswordBlockAsGiven) {
    Harness h(lockedDrive());
    PasswordBlock block;
    // Distinct bytes 255 down to 224 show the block arriving unchanged at bytes 2 to 33 of the
    // 512-byte block, with word 0 left zero for a user password; it matches no stored password, so
    // the drive refuses it.
    for (int i = 0; i < 32; ++i) block[i] = std::uint8_t(255 - i);
    h.service->unlock(h.session, block, PasswordKind::User);
    ASSERT_EQ(h.host.sent.size(), 2u);  // refused: IDENTIFY follows
    Bytes expected(512, 0);
    std::memcpy(expected.data() + 2, block, 32);
    EXPECT_EQ(h.host.sent[0].dataOut, expected);
}

TEST(SatDriveService, EraseRunsOnAnExclusiveDescriptorWithTheMasterPasswordAndItsTimeout) {
    FakeDrive drive = lockedDrive();
    drive.ata.identity().eraseTimeWord = 0x8040;  // 64 units: 128 minutes
    Harness h(drive);
    ASSERT_EQ(h.send(7), kIOReturnSuccess);
    EXPECT_EQ(h.host.openDescriptors, 2);  // the exclusive one beside the first
    // The timeout the erase will get is told by the prepare that succeeded.
    EXPECT_EQ(h.eraseTimeoutMs, 2u * 128u * 60'000u + kEraseMarginMs);
    ASSERT_EQ(h.send(8), kIOReturnSuccess);
    ASSERT_EQ(h.host.sent.size(), 4u);  // IDENTIFY, prepare, unit, IDENTIFY
    // Each command of the sequence, the IDENTIFYs around it included, goes over the exclusive
    // descriptor while the disk lock is held.
    for (const auto& sent : h.host.sent) {
        EXPECT_TRUE(sent.exclusive);
        EXPECT_TRUE(sent.locked);
    }
    const auto& erase = h.host.sent[2];
    EXPECT_EQ(erase.timeoutMs, 2u * 128u * 60'000u + kEraseMarginMs);
    Bytes expected(512, 0);
    expected[0] = 0x01;  // master password, normal erase
    expected[2] = 'M';
    EXPECT_EQ(erase.dataOut, expected);
    EXPECT_TRUE(h.drive().erased());
    // After the erase the disk is open as before, without O_EXCL.
    EXPECT_EQ(h.host.openDescriptors, 1);
    EXPECT_EQ(h.host.opens.size(), 2u);  // the first descriptor was never closed
    EXPECT_EQ(h.send(0), kIOReturnSuccess);
    // The next command after the erase succeeds and uses the ordinary descriptor again.
    EXPECT_FALSE(h.host.sent.back().exclusive);
}

// Closing a descriptor open for writing makes udev probe the disk, and the probe's reads
// reaching the drive between prepare and unit make it abort the unit: nothing is closed from
// before prepare until after unit, and the block-device lock, which keeps udev away, is held
// over the whole sequence.
TEST(SatDriveService, TheEraseSequenceClosesNothingAndHoldsTheDiskLock) {
    Harness h(lockedDrive());
    ASSERT_EQ(h.send(7), kIOReturnSuccess);
    ASSERT_EQ(h.send(8), kIOReturnSuccess);
    // The lock is taken after both opens and before the first IDENTIFY, and released after the
    // read-back IDENTIFY; the only close comes after the unlock.
    EXPECT_EQ(h.host.events,
              (std::vector<std::string>{"open ro", "open ro excl", "lock", "ata ec", "ata f3",
                                        "ata f4", "ata ec", "unlock", "close ro"}));
    EXPECT_TRUE(h.drive().erased());
}

TEST(SatDriveService, ADiskLockHeldElsewhereMakesTheEraseBusy) {
    FakeDrive drive = lockedDrive();
    // The disk lock is held by another opener, so prepare gives up before sending anything.
    drive.lockedElsewhere = true;
    Harness h(drive);
    EXPECT_EQ(h.send(7), kIOReturnBusy);
    EXPECT_TRUE(h.host.sent.empty());
    EXPECT_EQ(h.host.openDescriptors, 1);  // the exclusive one is closed again
}

// The erase unit the bridge called done, whose drive cannot be read back, is not taken for
// done.
TEST(SatDriveService, AnEraseThatCannotBeReadBackIsNotConfirmed) {
    Harness h(lockedDrive());
    ASSERT_EQ(h.send(7), kIOReturnSuccess);
    bool erased = false;
    // Prepare succeeds normally; then the hook lets the drive carry out each command (returning
    // false) but makes the device vanish for anything after the erase unit, so the read-back
    // IDENTIFY fails.
    h.host.answer = [&](const zt::test::SentCommand& sent, sg_io_hdr_t*) {
        if (sent.cdb[14] == 0xf4)
            erased = true;
        else if (erased)
            h.drive().sgIoError = ENODEV;  // gone after the erase
        return false;
    };
    // The erase unit itself went through, yet without a read-back the result is
    // kIOReturnNotResponding instead of success.
    EXPECT_EQ(h.send(8), kIOReturnNotResponding);
}

// Another drive at the node found at start (a replugged /dev/sdX, a link pointed elsewhere):
// the erase warning named the first, so the second is not erased.
struct ChangedCase {
    std::string name;
    // Alters the fake drive after the status query has recorded which drive is at the node.
    std::function<void(FakeDrive&)> change;
};
void PrintTo(const ChangedCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangedDrive : public testing::TestWithParam<ChangedCase> {};

TEST_P(ChangedDrive, IsNotErased) {
    Harness h(lockedDrive());
    ASSERT_EQ(h.send(4), kIOReturnSuccess);  // the warning's status query
    GetParam().change(h.drive());
    // Clearing the log leaves only what the prepare sends.
    h.host.sent.clear();
    EXPECT_EQ(h.send(7), kZTReturnDriveChanged);
    // The prepare may read the drive to compare it, but no 0xf3 reaches the changed drive.
    for (const auto& sent : h.host.sent) EXPECT_NE(sent.cdb[14], 0xf3);
    // A refused prepare leaves nothing armed for the erase unit.
    EXPECT_EQ(h.send(8), kIOReturnNotReady);
    EXPECT_FALSE(h.drive().erased());
    // Only the session's descriptor is left open.
    EXPECT_EQ(h.host.openDescriptors, 1);
}

// makedev(8, 99) gives the node another device number under the same path.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedDrive,
    testing::Values(ChangedCase{"Serial", [](FakeDrive& d) { d.ata.identity().serial = "S999"; }},
                    ChangedCase{"Model",
                                [](FakeDrive& d) { d.ata.identity().model = "OTHER DISK"; }},
                    ChangedCase{"Node", [](FakeDrive& d) { d.device = makedev(8, 99); }}),
    [](const testing::TestParamInfo<ChangedCase>& info) { return info.param.name; });

// A session opened on a node that is no longer the drive's answers every command so.
TEST(SatDriveService, ASessionOnAnotherNodeSendsNothing) {
    Harness h(lockedDrive());
    // The node's device number changes before the second session opens; the open still succeeds,
    // but test answers kZTReturnDriveChanged without sending anything.
    h.drive().device = makedev(8, 99);
    SessionId second = 0;
    ASSERT_EQ(h.service->open(0, 0, &second), kIOReturnSuccess);
    h.host.sent.clear();
    EXPECT_EQ(h.service->test(second), kZTReturnDriveChanged);
    EXPECT_TRUE(h.host.sent.empty());
}

// A prepare that failed tells no erase timeout, not even an earlier one.
TEST(SatDriveService, AFailedPrepareTellsNoEraseTimeout) {
    FakeDrive drive = lockedDrive();
    Harness h(drive);
    ASSERT_EQ(h.send(7), kIOReturnSuccess);
    // The first prepare succeeds and leaves a nonzero timeout for the checks below to see cleared.
    ASSERT_NE(h.eraseTimeoutMs, 0u);
    // A second prepare then fails on the exclusive open with EBUSY.
    h.drive().exclusiveError = EBUSY;
    ASSERT_EQ(h.send(7), kIOReturnBusy);
    EXPECT_EQ(h.eraseTimeoutMs, 0u);
    Harness withoutMaster(lockedDrive(), false);
    // Seeded with 1 so a zero afterwards shows the failed call wrote it.
    withoutMaster.eraseTimeoutMs = 1;
    EXPECT_EQ(withoutMaster.send(7), kZTReturnNeedsMasterPassword);
    EXPECT_EQ(withoutMaster.eraseTimeoutMs, 0u);
    // Seeded again; session + 100 was never opened, and the prepare on it still clears the
    // timeout.
    h.eraseTimeoutMs = 1;
    EXPECT_EQ(h.sendOn(h.session + 100, 7), kIOReturnNotOpen);  // a session never opened
    EXPECT_EQ(h.eraseTimeoutMs, 0u);
}

TEST(SatDriveService, ClosingTheSessionClosesAnArmedExclusiveDescriptor) {
    Harness h(lockedDrive());
    ASSERT_EQ(h.send(7), kIOReturnSuccess);
    // Closing the session with an erase armed closes both its descriptor and the exclusive one,
    // and the session id is unknown afterwards.
    h.service->close(h.session);
    EXPECT_EQ(h.host.openDescriptors, 0);
    EXPECT_EQ(h.service->eraseUnit(h.session, plat::sat::EraseMode::Normal), kIOReturnNotOpen);
}

TEST(SatDriveService, StatusAnswersFromIdentify) {
    FakeDrive drive = lockedDrive();
    // In the status record this word appears with its top bit cleared: 0x8123 reads back as
    // 0x0123.
    drive.ata.identity().eraseTimeWord = 0x8123;
    Harness h(drive);
    SecurityStatusRecord status;
    // Prefilled with 0xee so bytes the status leaves unwritten would show.
    status.fill(0xee);
    ASSERT_EQ(h.service->status(h.session, status), kIOReturnSuccess);
    // The record's first twelve bytes as six host-order words; words[3], bytes 6 and 7, is not
    // checked.
    std::uint16_t words[6];
    std::memcpy(words, status.data(), sizeof words);
    EXPECT_EQ(words[0], 0x0007);  // supported, enabled, locked
    EXPECT_EQ(words[1], 0x0123);
    EXPECT_EQ(words[2], 0);
    // byte 8, the driver's flags: it holds the master password of the file; then zeros
    EXPECT_EQ(words[4], plat::kStatusHoldsGivenMasterPassword);
    EXPECT_EQ(words[5], 0);
}

TEST(SatDriveService, OnlyConnectionTypeZeroOpens) {
    Harness h(lockedDrive());
    // Seeded with 99 so the refused open can be seen to clear it.
    SessionId other = 99;
    EXPECT_EQ(h.service->open(0, 1, &other), kIOReturnUnsupported);
    EXPECT_EQ(other, 0u);
    // No descriptor is opened for the refused type.
    EXPECT_EQ(h.host.openDescriptors, 1);
}

TEST(SatDriveService, TheBlockSizeLearnedIsKeptForTheDriveAcrossSessions) {
    FakeDrive drive = lockedDrive();
    // Only the 12-byte pass-through works, so the first session has to fall back to it.
    drive.bridge.passes16 = false;
    Harness h(drive);
    ASSERT_EQ(h.send(0), kIOReturnSuccess);
    SessionId second = 0;
    ASSERT_EQ(h.service->open(0, 0, &second), kIOReturnSuccess);
    h.host.sent.clear();
    ASSERT_EQ(h.service->test(second), kIOReturnSuccess);
    ASSERT_EQ(h.host.sent.size(), 1u);
    // 0xa1 is the opcode of the 12-byte ATA PASS-THROUGH: the second session uses it on its first
    // try, without trying the 16-byte form first.
    EXPECT_EQ(h.host.sent[0].cdb[0], 0xa1);
}

TEST(SatDriveService, ACommandWhileTheEraseRunsIsBusy) {
    Harness h(lockedDrive());
    std::mutex mutex;
    std::condition_variable changed;
    bool erasing = false, release = false;
    // The hook lets each command but the erase unit pass; on the erase unit it signals erasing and
    // blocks until the main thread sets release, keeping the erase in progress.
    h.host.answer = [&](const zt::test::SentCommand& sent, sg_io_hdr_t*) {
        if (sent.cdb[14] != 0xf4)
            return false;
        std::unique_lock<std::mutex> lock(mutex);
        erasing = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return false;  // then the drive carries it out
    };
    ASSERT_EQ(h.send(7), kIOReturnSuccess);
    kern_return_t eraseResult = kIOReturnInvalid;
    // The erase runs on its own thread so the main thread can issue a command while it is blocked.
    std::thread worker([&] { eraseResult = h.send(8); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return erasing; });
    }
    // A status query on the same session while the erase is in progress is refused as busy instead
    // of waiting for it.
    EXPECT_EQ(h.send(4), kIOReturnBusy);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    // Release comes before the join so the erase can finish; it still succeeds.
    worker.join();
    EXPECT_EQ(eraseResult, kIOReturnSuccess);
}

// Describe, for the drive list: IDENTIFY DEVICE alone on a descriptor of its own, closed after;
// the drive's words as it gives them, or the code of what went wrong and no description.
struct DescribeCase {
    std::string name;
    // Runs after the harness is built and before the log is cleared, so commands it sends are not
    // counted.
    std::function<void(Harness&)> setup;
    kern_return_t expected;
    std::size_t identifies;  // IDENTIFY DEVICE commands sent
};
void PrintTo(const DescribeCase& c, std::ostream* os) {
    *os << c.name;
}

class Describe : public testing::TestWithParam<DescribeCase> {};

TEST_P(Describe, SendsIdentifyAloneAndAnswersItsWords) {
    FakeDrive drive = lockedDrive();
    // Raw values that describe must pass through unchanged, top bit included.
    drive.ata.identity().enhancedEraseTimeWord = 0x8123;
    drive.ata.identity().sectors = 976773168;
    Harness h(drive);
    GetParam().setup(h);
    h.host.sent.clear();
    plat::DriveDescription description;
    // A marker that a failed describe must leave in place.
    description.model = "untouched";
    // Drive 0 is the served drive; describe takes a drive index, not a session.
    EXPECT_EQ(h.service->describe(0, description), GetParam().expected);
    EXPECT_EQ(h.host.sent.size(), GetParam().identifies);
    for (const auto& sent : h.host.sent) EXPECT_EQ(sent.cdb[14], 0xec);
    EXPECT_EQ(h.host.openDescriptors, 1);  // the harness's session alone
    // IDENTIFY alone leaves the drive locked.
    EXPECT_TRUE(h.drive().locked());
    if (GetParam().expected != kIOReturnSuccess) {
        EXPECT_EQ(description.model, "untouched");
        return;
    }
    EXPECT_EQ(description.model, h.drive().ata.identity().model);
    EXPECT_EQ(description.serial, h.drive().ata.identity().serial);
    // 976773168 sectors of 512 bytes make 500107862016 bytes.
    EXPECT_EQ(description.capacityBytes, 976773168ull * 512);
    EXPECT_EQ(description.securityWord, 0x0007);  // supported, enabled, locked
    EXPECT_EQ(description.eraseTimeWord, 0x001e);
    EXPECT_EQ(description.enhancedEraseTimeWord, 0x8123);
}

// NotAllowedToOpen sends nothing; NoAnswer gets one IDENTIFY out but a bad-target host status
// back; AnotherDriveAtTheNode records the first drive through the session's test, then changes the
// serial so describe's IDENTIFY finds another drive.
INSTANTIATE_TEST_SUITE_P(
    Cases, Describe,
    testing::Values(
        DescribeCase{"Answered", [](Harness&) {}, kIOReturnSuccess, 1},
        DescribeCase{"NotAllowedToOpen", [](Harness& h) { h.drive().openError = EACCES; },
                     kIOReturnNotPrivileged, 0},
        DescribeCase{"NoAnswer",
                     [](Harness& h) {
                         h.host.answer = [](const zt::test::SentCommand&, sg_io_hdr_t* io) {
                             io->status = 0;
                             io->host_status = 0x04;  // bad target: gone
                             io->sb_len_wr = 0;
                             return true;
                         };
                     },
                     kIOReturnNotResponding, 1},
        DescribeCase{"AnotherDriveAtTheNode",
                     [](Harness& h) {
                         ASSERT_EQ(h.send(0), kIOReturnSuccess);  // the first drive's IDENTIFY
                         h.drive().ata.identity().serial = "S999";
                     },
                     kZTReturnDriveChanged, 1}),
    [](const testing::TestParamInfo<DescribeCase>& info) { return info.param.name; });

TEST(SatDriveService, DescribeOfADriveNotServedIsRefused) {
    Harness h(lockedDrive());
    h.host.sent.clear();
    plat::DriveDescription description;
    // Index 1 is beyond the single served drive and is refused before anything is sent.
    EXPECT_EQ(h.service->describe(1, description), kIOReturnBadArgument);
    EXPECT_TRUE(h.host.sent.empty());
}

// Describe drive (selector 9) through the call translation: IDENTIFY DEVICE alone, on the
// drive the connection is open on, its answer as the 80-byte drive record; the drive is left as
// it was.
TEST(DescribeDrive, AnswersTheDriveRecordOfItsIdentifyData) {
    FakeDrive d = lockedDrive();
    // Exactly 40 characters, filling the model field with no padding.
    d.ata.identity().model = "ACME FORTY CHARACTERS OF MODEL NAME 1234";  // the whole field
    // Leading blanks that the record drops.
    d.ata.identity().serial = "  SN-42";
    d.ata.identity().sectors = 976773168;
    d.ata.identity().enhancedEraseTimeWord = 0x8123;
    d.ata.identity().enhancedEraseSupported = true;
    Harness h(d);
    h.host.sent.clear();
    // One byte more than the record, all 0xee, to catch a write past 80 bytes.
    std::uint8_t output[81];
    std::memset(output, 0xee, sizeof output);
    std::uint32_t count = 80;
    // ScalarIStructureO, selector 9, no input and an 80-byte output; count is both the capacity
    // given and the length returned.
    MethodCall call{CallForm::ScalarIStructureO, 9, nullptr, 0, output, &count};
    // The last argument, 0, names the drive the connection is open on.
    ASSERT_EQ(translateCall(*h.service, h.session, call, 0), kIOReturnSuccess);
    EXPECT_EQ(count, 80u);

    // Record layout: model in bytes 0 to 39, serial in 40 to 59 zero-padded, capacity in 60 to 67,
    // then the security word and words 89 and 90 in 68 to 73, zeros up to 80.
    Bytes expected(80, 0);
    const std::string model = "ACME FORTY CHARACTERS OF MODEL NAME 1234";
    std::memcpy(expected.data(), model.data(), 40);
    std::memcpy(expected.data() + 40, "SN-42", 5);  // the spaces before it are not the serial's
    const std::uint64_t capacity = 976773168ull * 512;
    std::memcpy(expected.data() + 60, &capacity, 8);         // host order
    const std::uint16_t words[] = {0x0027, 0x001e, 0x8123};  // 128: locked, enhanced; 89; 90
    std::memcpy(expected.data() + 68, words, sizeof words);
    EXPECT_EQ(Bytes(output, output + 80), expected);
    EXPECT_EQ(output[80], 0xee);  // nothing past the record
    EXPECT_EQ(h.host.ataCommands(), Bytes{0xec});
    EXPECT_TRUE(h.drive().locked());
    // The attempt counter stands at 5, so describing spent no unlock attempt.
    EXPECT_EQ(h.drive().ata.state().attemptsLeft, 5);
}

// A drive that does not answer, or a connection whose drive is not named: the call fails with
// its code and delivers nothing.
TEST(DescribeDrive, DeliversNothingWhenTheDriveCannotBeRead) {
    struct Case {
        const char* name;
        std::size_t drive;
        bool answers;
        kern_return_t expected;
        std::size_t sent;
    };
    // NoAnswer reaches the drive with one IDENTIFY but gets a bad-target host status; UnnamedDrive
    // passes kUnnamedDrive as the drive and sends nothing.
    for (const Case& c : {Case{"NoAnswer", 0, false, kIOReturnNotResponding, 1},
                          Case{"UnnamedDrive", kUnnamedDrive, true, kIOReturnUnsupported, 0}}) {
        SCOPED_TRACE(c.name);
        Harness h(lockedDrive());
        if (!c.answers)
            h.host.answer = [](const zt::test::SentCommand&, sg_io_hdr_t* io) {
                io->status = 0;
                io->host_status = 0x04;  // bad target: gone
                io->sb_len_wr = 0;
                return true;
            };
        h.host.sent.clear();
        std::uint8_t output[80];
        std::memset(output, 0xee, sizeof output);
        std::uint32_t count = 80;
        MethodCall call{CallForm::ScalarIStructureO, 9, nullptr, 0, output, &count};
        EXPECT_EQ(translateCall(*h.service, h.session, call, c.drive), c.expected);
        // On failure the count is set to 0 and the buffer is left as it was.
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(h.host.sent.size(), c.sent);
        EXPECT_EQ(Bytes(output, output + 80), Bytes(80, 0xee));
    }
}

// Calls of any other shape are refused before anything is sent, and deliver nothing.
// Set password at level maximum: word 0 bit 8 of the block reaches the drive, which then reports
// the level; a bridge that hides the drive's answer cannot make a level the drive did not take
// look set.
TEST(SetPassword, TheLevelReachesTheDriveAndIsReadBack) {
    FakeDrive d = lockedDrive();
    // Unlocked with no password set, so the drive will take a new one.
    d.ata.state().locked = false;
    d.ata.state().enabled = false;
    Harness h(d);
    auto bytes = passwordBlock("new");
    PasswordBlock block;
    std::memcpy(block, bytes.data(), sizeof block);
    // Level Maximum is passed directly, since Harness::send always uses High.
    EXPECT_EQ(h.service->setPassword(h.session, block, plat::sat::SecurityLevel::Maximum),
              kIOReturnSuccess);
    EXPECT_TRUE(h.drive().ata.state().enabled);
    // The fake drive's own state, not the reply, shows the level took.
    EXPECT_TRUE(h.drive().ata.state().maximum);
    ASSERT_FALSE(h.host.sent.empty());
    ASSERT_EQ(h.host.sent[0].dataOut.size(), 512u);
    EXPECT_EQ(h.host.sent[0].dataOut[1], 0x01);  // word 0, high byte: bit 8, level maximum
    EXPECT_EQ(h.host.sent[0].dataOut[0], 0x00);  // the user password
    EXPECT_EQ(h.host.ataCommands(), (Bytes{0xf1, 0xec}));
}

// One method call: its form, selector, scalar input count and whether an input buffer is given,
// the output capacity and whether an output buffer is given; accepted is what hasCallShape must
// answer.
struct ShapeCase {
    std::string name;
    CallForm form;
    int selector;
    std::uint32_t inputCount;
    bool withInput;
    std::uint32_t capacity;
    bool withOutput;
    bool accepted;
};
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, AreCheckedInOnePlace) {
    const ShapeCase& c = GetParam();
    // Zeroed buffers that only make the pointers non-null.
    std::uint8_t input[64] = {};
    std::uint8_t output[64] = {};
    std::uint32_t capacity = c.capacity;
    MethodCall call{c.form,
                    c.selector,
                    c.withInput ? input : nullptr,
                    c.inputCount,
                    c.withOutput ? output : nullptr,
                    &capacity};
    // hasCallShape judges the call without any service or drive; accepted shapes stop here.
    EXPECT_EQ(plat::hasCallShape(call), c.accepted);
    if (c.accepted)
        return;
    Harness h(lockedDrive());
    // Each refused shape is also refused by translateCall with kIOReturnBadArgument, its capacity
    // set to 0, before any command goes to the drive.
    EXPECT_EQ(translateCall(*h.service, h.session, call), kIOReturnBadArgument);
    EXPECT_EQ(capacity, 0u);
    EXPECT_TRUE(h.host.sent.empty());
}

// Accepted here: test with no buffers, unlock with exactly 32 input bytes, status with a 12-byte
// output (11 is too short), and describe drive with exactly 80 output bytes and no scalars;
// selectors 10 and -1 are refused.
INSTANTIATE_TEST_SUITE_P(
    Calls, Shapes,
    testing::Values(
        ShapeCase{"Test", CallForm::ScalarIScalarO, 0, 0, false, 0, false, true},
        ShapeCase{"TestWithScalars", CallForm::ScalarIScalarO, 0, 1, true, 0, false, false},
        ShapeCase{"TestWithOutput", CallForm::ScalarIScalarO, 0, 0, false, 1, true, false},
        ShapeCase{"TestAsStructure", CallForm::StructureIStructureO, 0, 0, false, 0, false, false},
        ShapeCase{"Unlock", CallForm::StructureIStructureO, 1, 32, true, 0, false, true},
        ShapeCase{"UnlockShortBlock", CallForm::StructureIStructureO, 1, 31, true, 0, false, false},
        ShapeCase{"UnlockLongBlock", CallForm::StructureIStructureO, 1, 33, true, 0, false, false},
        ShapeCase{"UnlockWithoutBuffer", CallForm::StructureIStructureO, 1, 32, false, 0, false,
                  false},
        ShapeCase{"UnlockAsScalars", CallForm::ScalarIScalarO, 1, 0, false, 0, false, false},
        ShapeCase{"MountWithOutput", CallForm::ScalarIScalarO, 2, 0, false, 4, true, false},
        ShapeCase{"UnlockAndMountWithOutput", CallForm::StructureIStructureO, 3, 32, true, 4, true,
                  false},
        ShapeCase{"Status", CallForm::ScalarIStructureO, 4, 0, false, 12, true, true},
        ShapeCase{"StatusShort", CallForm::ScalarIStructureO, 4, 0, false, 11, true, false},
        ShapeCase{"StatusWithoutBuffer", CallForm::ScalarIStructureO, 4, 0, false, 12, false,
                  false},
        ShapeCase{"StatusAsScalars", CallForm::ScalarIScalarO, 4, 0, false, 12, true, false},
        ShapeCase{"SetPasswordAsScalars", CallForm::ScalarIStructureO, 5, 0, false, 0, false,
                  false},
        ShapeCase{"DisablePasswordShort", CallForm::StructureIStructureO, 6, 16, true, 0, false,
                  false},
        ShapeCase{"ErasePrepareWithInput", CallForm::ScalarIScalarO, 7, 2, true, 0, false, false},
        ShapeCase{"EraseUnitAsStructure", CallForm::StructureIStructureO, 8, 32, true, 0, false,
                  false},
        ShapeCase{"SelectorNine", CallForm::ScalarIScalarO, 9, 0, false, 0, false, false},
        ShapeCase{"DescribeDrive", CallForm::ScalarIStructureO, 9, 0, false, 80, true, true},
        ShapeCase{"DescribeDriveShort", CallForm::ScalarIStructureO, 9, 0, false, 79, true, false},
        ShapeCase{"DescribeDriveLong", CallForm::ScalarIStructureO, 9, 0, false, 81, true, false},
        ShapeCase{"DescribeDriveWithoutBuffer", CallForm::ScalarIStructureO, 9, 0, false, 80, false,
                  false},
        ShapeCase{"DescribeDriveWithScalars", CallForm::ScalarIStructureO, 9, 1, true, 80, true,
                  false},
        ShapeCase{"DescribeDriveAsStructure", CallForm::StructureIStructureO, 9, 0, false, 80, true,
                  false},
        ShapeCase{"DescribeDriveAsScalars", CallForm::ScalarIScalarO, 9, 0, false, 80, true, false},
        ShapeCase{"SelectorTen", CallForm::ScalarIStructureO, 10, 0, false, 80, true, false},
        ShapeCase{"NegativeSelector", CallForm::ScalarIScalarO, -1, 0, false, 0, false, false}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

}  // namespace

// Unlock with the master password: word 0 bit 0 of the block (the identifier) reaches the drive,
// which compares the block with its master password and refuses it at level maximum; the outcome
// is read back by IDENTIFY, so that a bridge hiding the drive's answer cannot make a refused
// master password look accepted.
struct MasterUnlockCase {
    const char* name;
    // Null where the locked drive needs no change.
    std::function<void(FakeDrive&)> setup;
    const char* password;
    kern_return_t expected;
    bool unlocked;  // afterwards
};
void PrintTo(const MasterUnlockCase& c, std::ostream* os) {
    *os << c.name;
}

class MasterUnlock : public testing::TestWithParam<MasterUnlockCase> {};

TEST_P(MasterUnlock, TheIdentifierReachesTheDriveAndTheOutcomeIsReadBack) {
    const MasterUnlockCase& c = GetParam();
    FakeDrive d = lockedDrive();
    if (c.setup)
        c.setup(d);
    Harness h(d);
    auto bytes = passwordBlock(c.password);
    PasswordBlock block;
    std::memcpy(block, bytes.data(), sizeof block);
    // The kind Master sets bit 0 of word 0; the drive compares the block with its master password.
    EXPECT_EQ(h.service->unlock(h.session, block, PasswordKind::Master), c.expected);
    // The locked state is read from the fake drive itself, not from the code returned.
    EXPECT_EQ(h.drive().ata.state().locked, !c.unlocked);
    ASSERT_FALSE(h.host.sent.empty());
    ASSERT_EQ(h.host.sent[0].dataOut.size(), 512u);
    EXPECT_EQ(h.host.sent[0].dataOut[0], 0x01);  // word 0, low byte: bit 0, the master password
    EXPECT_EQ(h.host.sent[0].dataOut[1], 0x00);
    // Bytes 2 to 33 carry the 32-byte password block unchanged.
    EXPECT_EQ(Bytes(h.host.sent[0].dataOut.begin() + 2, h.host.sent[0].dataOut.begin() + 34),
              Bytes(bytes.begin(), bytes.end()));
    EXPECT_EQ(h.host.ataCommands(), (Bytes{0xf2, 0xec}));
}

// At level Maximum the master password does not unlock, and a hidden refusal of a wrong one is
// still seen as kIOReturnNotPermitted.
INSTANTIATE_TEST_SUITE_P(
    Table, MasterUnlock,
    testing::Values(MasterUnlockCase{"AtLevelHighUnlocks", nullptr, "M", kIOReturnSuccess, true},
                    MasterUnlockCase{"TheUserPasswordIsNotTheMasters", nullptr, "right",
                                     kIOReturnNotPermitted, false},
                    MasterUnlockCase{"AtLevelMaximumIsRefused",
                                     [](FakeDrive& d) { d.ata.state().maximum = true; }, "M",
                                     kIOReturnNotPermitted, false},
                    MasterUnlockCase{"BridgeHidesTheRefusal",
                                     [](FakeDrive& d) { d.bridge.hidesErrors = true; }, "wrong",
                                     kIOReturnNotPermitted, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A user unlock's block has the identifier clear.
TEST(UserUnlock, TheIdentifierIsClear) {
    Harness h(lockedDrive());
    auto bytes = passwordBlock("right");
    PasswordBlock block;
    std::memcpy(block, bytes.data(), sizeof block);
    EXPECT_EQ(h.service->unlock(h.session, block, PasswordKind::User), kIOReturnSuccess);
    ASSERT_FALSE(h.host.sent.empty());
    // Byte 0 is the low byte of word 0, where bit 0 would mark the master password.
    EXPECT_EQ(h.host.sent[0].dataOut[0], 0x00);
}

// The master password of the file: the status answer says the driver holds it, and the scalar
// unlock sends it with the identifier set, the outcome read back as for a typed one. Without a
// file the status says an erase needs one, and the unlock sends nothing.
TEST(GivenMasterUnlock, SendsTheFilesPasswordWithTheIdentifier) {
    struct Case {
        const char* name;
        bool withFile;
        bool maximum;
        kern_return_t expected;
        std::uint8_t flags;  // the status answer's driver flags
        Bytes commands;
    };
    // WithTheFile unlocks at level High; at level Maximum the drive refuses the file's master;
    // without a file only the status IDENTIFY is sent.
    for (const Case& c : {Case{"WithTheFile",
                               true,
                               false,
                               kIOReturnSuccess,
                               plat::kStatusHoldsGivenMasterPassword,
                               {0xec, 0xf2, 0xec}},
                          Case{"WithTheFileAtLevelMaximum",
                               true,
                               true,
                               kIOReturnNotPermitted,
                               plat::kStatusHoldsGivenMasterPassword,
                               {0xec, 0xf2, 0xec}},
                          Case{"WithoutAFile",
                               false,
                               false,
                               kZTReturnNeedsMasterPassword,
                               plat::kStatusEraseNeedsMasterPassword,
                               {0xec}}}) {
        SCOPED_TRACE(c.name);
        FakeDrive d = lockedDrive();
        d.ata.state().maximum = c.maximum;
        // c.withFile decides whether the harness gives the service a master password.
        Harness h(d, c.withFile);
        // Status comes first, so its IDENTIFY starts the expected command list.
        SecurityStatusRecord status{};
        ASSERT_EQ(h.service->status(h.session, status), kIOReturnSuccess);
        EXPECT_EQ(status[plat::kStatusDriverFlagsByte], c.flags);
        EXPECT_EQ(h.service->unlockWithGivenMaster(h.session), c.expected);
        // Only a successful unlock leaves the drive unlocked.
        EXPECT_EQ(h.drive().ata.state().locked, c.expected != kIOReturnSuccess);
        EXPECT_EQ(h.host.ataCommands(), c.commands);
        // Without a 0xf2 there is no block to inspect.
        if (c.commands.size() < 2)
            continue;
        ASSERT_EQ(h.host.sent[1].dataOut.size(), 512u);
        EXPECT_EQ(h.host.sent[1].dataOut[0], 0x01);  // word 0 bit 0: the master password
        EXPECT_EQ(h.host.sent[1].dataOut[1], 0x00);
        EXPECT_EQ(h.host.sent[1].dataOut[2], 'M');  // the file's byte, zero-padded
        EXPECT_EQ(Bytes(h.host.sent[1].dataOut.begin() + 3, h.host.sent[1].dataOut.begin() + 34),
                  Bytes(31, 0));
    }
}
