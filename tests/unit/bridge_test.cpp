// The simulated bridge through IOKit: which call shapes each command accepts, the drive's
// security state machine, the status answer, forced command failures and the state file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IOKit.h"
#include "bridge/simulated_machine.h"
#include "bridge_driver.h"
#include "bridge_errors.h"
#include "clock.h"
#include "machine.h"
#include "testing.h"

namespace {

using nlohmann::json;
using Block = std::array<char, 32>;

// A 32-byte password block: zero-filled, with text's bytes at the front.
Block block(const std::string& text) {
    Block b{};
    std::memcpy(b.data(), text.data(), text.size());
    return b;
}

// A clock whose sleepers wait at a gate: open, they pass at once; closed, they wait until the
// test opens it. It records how long each sleeper asked to sleep.
class GateClock : public plat::Clock {
  public:
    // Time stays at zero, so nothing in the bridge waits on elapsed time; only sleepFor can hold a
    // caller.
    std::uint64_t now() override { return 0; }
    // Records the request and raises the sleeper count before waiting, notifying so that
    // waitForSleeper sees a caller inside; the caller then blocks until open_ is true, passing at
    // once when the gate is open.
    void sleepFor(double seconds) override {
        std::unique_lock<std::mutex> lock(mutex_);
        requests_.push_back(seconds);
        ++sleeping_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --sleeping_;
    }
    // The remaining clock hooks do nothing, since only sleeping matters to these tests.
    void workerStarted() override {}
    void workerEnded() override {}
    void advanceTo(std::uint64_t) override {}
    void settle() override {}

    // Notifies all waiters so that every sleeper held at the closed gate wakes and rechecks open_.
    void setOpen(bool open) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    // Returns once at least one caller is inside sleepFor, so the test knows the bridge is
    // mid-sleep before it probes.
    void waitForSleeper() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return sleeping_ > 0; });
    }
    std::vector<double> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Clears recorded requests and reopens the gate for the next test; the sleeper count is left
    // as is.
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
        open_ = true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<double> requests_;
    int sleeping_ = 0;
    bool open_ = true;
};

// One clock serves every test: SetUp reinstalls the same object and reset() clears it.
GateClock& gateClock() {
    static GateClock* clock = new GateClock;  // the platform never frees a clock
    return *clock;
}

// A locked drive with a user password; the password is copied into the fixed array, and
// eraseSeconds 0.25 is what an erase asks the clock to sleep.
plat::BridgeSpec lockedBridge(const std::string& password = "pw") {
    plat::BridgeSpec b;
    b.name = "bridge0";
    b.hasPassword = true;
    b.security = "locked";
    std::memcpy(b.password.data(), password.data(), password.size());
    b.eraseSeconds = 0.25;
    return b;
}

// A drive without a password whose security is left at the spec default, which the tests read as
// "disabled".
plat::BridgeSpec disabledBridge() {
    plat::BridgeSpec b;
    b.name = "bridge0";
    b.eraseSeconds = 0;
    return b;
}

class BridgeTest : public ::testing::Test {
  protected:
    // The process id in the file name keeps test processes that run at once from sharing a state
    // file.
    void SetUp() override {
        gateClock().reset();
        plat::installClock(&gateClock());
        statePath_ = ::testing::TempDir() + "bridge_state_" + std::to_string(::getpid()) + ".json";
    }

    // Closes connections before releasing their services; the platform's counters must then read
    // zero, so any connection or object a test leaks fails it; installing an empty machine resets
    // it for the next test.
    void TearDown() override {
        for (io_connect_t c : connections_) IOServiceClose(c);
        for (io_service_t s : services_) IOObjectRelease(s);
        EXPECT_EQ(plat::testing::openConnections(), 0u);
        EXPECT_EQ(plat::testing::outstandingObjects(), 0u);
        plat::installMachine(plat::MachineSpec{});
        std::remove(statePath_.c_str());
    }

    // Installs a machine with these bridges and opens a connection to the first.
    void install(std::vector<plat::BridgeSpec> bridges) {
        plat::MachineSpec spec;
        spec.stateFile = statePath_;
        spec.bridges = std::move(bridges);
        plat::installMachine(spec);
        connection_ = connect();
    }
    // Convenience for the common single-bridge case.
    void install(const plat::BridgeSpec& bridge) { install(std::vector{bridge}); }

    // Takes the first matching service, releases the iterator at once, and keeps service and
    // connection for TearDown to release.
    io_connect_t connect() {
        mach_port_t master = 0;
        EXPECT_EQ(IOMasterPort(bootstrap_port, &master), KERN_SUCCESS);
        io_iterator_t iterator = 0;
        EXPECT_EQ(IOServiceGetMatchingServices(
                      master, IOServiceMatching("ZantrelBlockStorageServices"), &iterator),
                  KERN_SUCCESS);
        io_service_t service = IOIteratorNext(iterator);
        IOObjectRelease(iterator);
        services_.push_back(service);
        io_connect_t connection = 0;
        EXPECT_EQ(IOServiceOpen(service, mach_task_self_, 0, &connection), KERN_SUCCESS);
        connections_.push_back(connection);
        return connection;
    }

    // Selectors 0, 2, 7 and 8 in their own shape.
    kern_return_t send(int selector, io_connect_t connection = 0) {
        std::uint32_t size = 0;
        return io_connect_method_scalarI_scalarO(connection ? connection : connection_, selector,
                                                 nullptr, 0, nullptr, &size);
    }
    // Selectors 1, 3, 5 and 6 in their own shape.
    kern_return_t send(int selector, const Block& password) {
        std::uint32_t size = 0;
        return io_connect_method_structureI_structureO(connection_, selector, password.data(), 32,
                                                       nullptr, &size);
    }
    // Selector 4 into a 12-byte record; size receives the delivered length.
    kern_return_t status(std::array<std::uint8_t, 12>& record, std::uint32_t& size,
                         io_connect_t connection = 0) {
        size = 12;
        return io_connect_method_scalarI_structureO(connection ? connection : connection_, 4,
                                                    nullptr, 0,
                                                    reinterpret_cast<char*>(record.data()), &size);
    }
    // The first two bytes read as a host-order word, the order in which the bridge writes it.
    std::uint16_t statusWord() {
        std::array<std::uint8_t, 12> record{};
        std::uint32_t size = 0;
        EXPECT_EQ(status(record, size), KERN_SUCCESS);
        std::uint16_t word;
        std::memcpy(&word, record.data(), 2);
        return word;
    }

    // The file's whole text, so a test can compare before and after byte for byte.
    std::string stateText() {
        std::ifstream in(statePath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // at() makes an index past the last bridge throw rather than yield null.
    json drive(std::size_t index = 0) { return json::parse(stateText())["bridges"].at(index); }

    std::string statePath_;
    io_connect_t connection_ = 0;
    std::vector<io_connect_t> connections_;
    std::vector<io_service_t> services_;
};

// ---- Call shapes ----------------------------------------------------------------------------

struct ShapeCase {
    // One call shape; input and capacity count scalars or bytes depending on form, and firstScalar
    // matters only when input is at least 1.
    const char* name;
    plat::CallForm form;
    int selector;
    std::uint32_t input;     // scalars or bytes
    std::uint32_t capacity;  // scalars or bytes
    kern_return_t expected;  // on a drive without a password
    int firstScalar = 0;     // the first input scalar, when there is one
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class CallShape : public BridgeTest, public ::testing::WithParamInterface<ShapeCase> {};

// Calls one selector in one shape on a drive without a password; a refused shape must act on
// nothing: the state file unchanged, size reset to 0 and the output untouched.
TEST_P(CallShape, OnlyTheCommandsOwnShapeReachesTheDrive) {
    install(disabledBridge());
    const std::string before = stateText();
    const ShapeCase& c = GetParam();
    // One element more than input, so the buffers have a valid pointer even when input is 0.
    std::vector<int> scalars(c.input + 1, 0);
    scalars[0] = c.firstScalar;
    std::vector<char> bytes(c.input + 1, 'x');
    // 96 bytes of 0x5a, more than the largest capacity used, so any write by a refused call shows.
    std::vector<char> output(96, char(0x5a));
    std::uint32_t size = c.capacity;
    kern_return_t result = 0;
    switch (c.form) {
        case plat::CallForm::ScalarIScalarO:
            result =
                io_connect_method_scalarI_scalarO(connection_, c.selector, scalars.data(), c.input,
                                                  reinterpret_cast<int*>(output.data()), &size);
            break;
        case plat::CallForm::ScalarIStructureO:
            result = io_connect_method_scalarI_structureO(connection_, c.selector, scalars.data(),
                                                          c.input, output.data(), &size);
            break;
        case plat::CallForm::StructureIStructureO:
            result = io_connect_method_structureI_structureO(connection_, c.selector, bytes.data(),
                                                             c.input, output.data(), &size);
            break;
    }
    EXPECT_EQ(result, c.expected);
    if (result == kIOReturnBadArgument) {
        EXPECT_EQ(stateText(), before) << "a refused call acted on the drive";
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(output, std::vector<char>(96, char(0x5a)));
    }
}

using F = plat::CallForm;
// A shape passes only with its selector's exact counts: DescribeDrive is selector 9 with exactly
// 80 output bytes, so 79, 81 or any scalar in is refused, and erase unit's control word passes as
// 0 or 0x0002 but not 0x0001, 0x0003 or 0x10002; a shape that passes on an unprepared drive still
// meets NotReady.
INSTANTIATE_TEST_SUITE_P(
    Commands, CallShape,
    ::testing::Values(
        ShapeCase{"Test", F::ScalarIScalarO, 0, 0, 0, KERN_SUCCESS},
        ShapeCase{"Unlock", F::StructureIStructureO, 1, 32, 0, KERN_SUCCESS},
        ShapeCase{"Mount", F::ScalarIScalarO, 2, 0, 0, KERN_SUCCESS},
        ShapeCase{"UnlockAndMount", F::StructureIStructureO, 3, 32, 0, KERN_SUCCESS},
        ShapeCase{"Status", F::ScalarIStructureO, 4, 0, 12, KERN_SUCCESS},
        ShapeCase{"SetPassword", F::StructureIStructureO, 5, 32, 0, KERN_SUCCESS},
        ShapeCase{"DisablePassword", F::StructureIStructureO, 6, 32, 0, KERN_SUCCESS},
        ShapeCase{"ErasePrepare", F::ScalarIScalarO, 7, 0, 0, KERN_SUCCESS},
        ShapeCase{"EraseUnitUnprepared", F::ScalarIScalarO, 8, 0, 0, kIOReturnNotReady},
        ShapeCase{"MountAsStructure", F::StructureIStructureO, 2, 0, 0, kIOReturnBadArgument},
        ShapeCase{"MountWithAScalarIn", F::ScalarIScalarO, 2, 1, 0, kIOReturnBadArgument},
        ShapeCase{"MountWithRoomForAScalar", F::ScalarIScalarO, 2, 0, 1, kIOReturnBadArgument},
        ShapeCase{"TestWithStatusShape", F::ScalarIStructureO, 0, 0, 12, kIOReturnBadArgument},
        ShapeCase{"PrepareWithAMasterBlock", F::StructureIStructureO, 7, 32, 0, KERN_SUCCESS},
        ShapeCase{"PrepareWith31Bytes", F::StructureIStructureO, 7, 31, 0, kIOReturnBadArgument},
        ShapeCase{"PrepareWithOutputRoom", F::StructureIStructureO, 7, 32, 4, kIOReturnBadArgument},
        ShapeCase{"SetPassword31Bytes", F::StructureIStructureO, 5, 31, 0, kIOReturnBadArgument},
        ShapeCase{"SetPassword33Bytes", F::StructureIStructureO, 5, 33, 0, kIOReturnBadArgument},
        ShapeCase{"SetPasswordWithOutputRoom", F::StructureIStructureO, 5, 32, 4,
                  kIOReturnBadArgument},
        ShapeCase{"SetPasswordAsScalars", F::ScalarIScalarO, 5, 0, 0, kIOReturnBadArgument},
        ShapeCase{"UnlockAndMountNoBlock", F::StructureIStructureO, 3, 0, 0, kIOReturnBadArgument},
        ShapeCase{"Status11Bytes", F::ScalarIStructureO, 4, 0, 11, kIOReturnBadArgument},
        ShapeCase{"Status13Bytes", F::ScalarIStructureO, 4, 0, 13, kIOReturnBadArgument},
        ShapeCase{"StatusWithAScalarIn", F::ScalarIStructureO, 4, 1, 12, kIOReturnBadArgument},
        ShapeCase{"StatusAsStructureIn", F::StructureIStructureO, 4, 0, 12, kIOReturnBadArgument},
        // Erase unit's control word: bit 1 alone (the enhanced erase) or none; the shape passes
        // and the unprepared drive refuses.
        ShapeCase{"EraseUnitEnhanced", F::ScalarIScalarO, 8, 1, 0, kIOReturnNotReady, 0x0002},
        ShapeCase{"EraseUnitControlWordZero", F::ScalarIScalarO, 8, 1, 0, kIOReturnNotReady, 0},
        ShapeCase{"EraseUnitBit0", F::ScalarIScalarO, 8, 1, 0, kIOReturnBadArgument, 0x0001},
        ShapeCase{"EraseUnitBits0And1", F::ScalarIScalarO, 8, 1, 0, kIOReturnBadArgument, 0x0003},
        ShapeCase{"EraseUnitHighBit", F::ScalarIScalarO, 8, 1, 0, kIOReturnBadArgument, 0x10002},
        ShapeCase{"EraseUnitTwoScalars", F::ScalarIScalarO, 8, 2, 0, kIOReturnBadArgument, 0x0002},
        ShapeCase{"EraseUnitEnhancedWithRoom", F::ScalarIScalarO, 8, 1, 1, kIOReturnBadArgument,
                  0x0002},
        ShapeCase{"EraseUnitEnhancedAsStatus", F::ScalarIStructureO, 8, 1, 0, kIOReturnBadArgument,
                  0x0002},
        ShapeCase{"PrepareWithTheEnhancedWord", F::ScalarIScalarO, 7, 1, 0, kIOReturnBadArgument,
                  0x0002},
        ShapeCase{"MountWithTheEnhancedWord", F::ScalarIScalarO, 2, 1, 0, kIOReturnBadArgument,
                  0x0002},
        ShapeCase{"Selector9", F::ScalarIScalarO, 9, 0, 0, kIOReturnBadArgument},
        ShapeCase{"DescribeDrive", F::ScalarIStructureO, 9, 0, 80, KERN_SUCCESS},
        ShapeCase{"DescribeDrive79Bytes", F::ScalarIStructureO, 9, 0, 79, kIOReturnBadArgument},
        ShapeCase{"DescribeDrive81Bytes", F::ScalarIStructureO, 9, 0, 81, kIOReturnBadArgument},
        ShapeCase{"DescribeDriveWithAScalarIn", F::ScalarIStructureO, 9, 1, 80,
                  kIOReturnBadArgument},
        ShapeCase{"DescribeDriveAsStructureIn", F::StructureIStructureO, 9, 0, 80,
                  kIOReturnBadArgument},
        ShapeCase{"Selector10", F::ScalarIStructureO, 10, 0, 80, kIOReturnBadArgument},
        ShapeCase{"SelectorMinus1", F::ScalarIScalarO, -1, 0, 0, kIOReturnBadArgument}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Status answer --------------------------------------------------------------------------

struct WordCase {
    // One status-word row: a bridge spec and the word its status answer must start with.
    const char* name;
    plat::BridgeSpec bridge;
    std::uint16_t word;
};

void PrintTo(const WordCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes a spec by value and returns it with the security name and attempt count changed.
plat::BridgeSpec with(plat::BridgeSpec b, const char* security, int attempts = 5) {
    b.security = security;
    b.attemptsLeft = attempts;
    return b;
}

class StatusWord : public BridgeTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(StatusWord, ReportsTheSecurityState) {
    install(GetParam().bridge);
    EXPECT_EQ(statusWord(), GetParam().word);
}

// The same bit layout as the drive's word 128: LockedExpired is Locked's 0x0007 plus 0x0010
// because attempts is 0, and FrozenUnlocked is 0x0001|0x0002|0x0008.
INSTANTIATE_TEST_SUITE_P(
    States, StatusWord,
    ::testing::Values(WordCase{"Disabled", disabledBridge(), 0x0001},
                      WordCase{"Locked", lockedBridge(), 0x0007},
                      WordCase{"Unlocked", with(lockedBridge(), "unlocked"), 0x0003},
                      WordCase{"FrozenDisabled", with(disabledBridge(), "frozen"), 0x0009},
                      WordCase{"FrozenUnlocked", with(lockedBridge(), "frozen"), 0x000b},
                      WordCase{"LockedExpired", with(lockedBridge(), "locked", 0), 0x0017}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected 12-byte answer: four host-order words (status, erase time, 0, 0xfffe) fill bytes
// 0..7, and bytes 8..11 stay zero.
std::array<std::uint8_t, 12> fullAnswer(std::uint16_t word, std::uint16_t eraseTime) {
    std::array<std::uint8_t, 12> answer{};
    std::uint16_t words[4] = {word, eraseTime, 0, 0xfffe};
    std::memcpy(answer.data(), words, sizeof words);
    return answer;
}

TEST_F(BridgeTest, StatusAnswerCarriesTheEraseTimeInHostOrder) {
    plat::BridgeSpec b = lockedBridge();
    b.eraseTime = 0x1234;
    install(b);
    std::array<std::uint8_t, 12> record{};
    // Prefilled with 0xaa so that any byte the bridge fails to write would show in the comparison.
    record.fill(0xaa);
    std::uint32_t size = 0;
    ASSERT_EQ(status(record, size), KERN_SUCCESS);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(record, fullAnswer(0x0007, 0x1234));
}

class ShortStatus : public BridgeTest, public ::testing::WithParamInterface<int> {};

// statusLength limits what the bridge delivers: with 3, size is 3, bytes 0..2 match the full
// answer and bytes 3..11 keep their 0xaa.
TEST_P(ShortStatus, LeavesTheCallersOtherBytesAlone) {
    plat::BridgeSpec b = lockedBridge();
    b.eraseTime = 0xbeef;
    b.statusLength = GetParam();
    install(b);
    std::array<std::uint8_t, 12> record;
    record.fill(0xaa);
    std::uint32_t size = 0;
    ASSERT_EQ(status(record, size), KERN_SUCCESS);
    EXPECT_EQ(size, std::uint32_t(GetParam()));
    std::array<std::uint8_t, 12> expected = fullAnswer(0x0007, 0xbeef);
    for (int i = GetParam(); i < 12; ++i) expected[i] = 0xaa;
    EXPECT_EQ(record, expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortStatus, ::testing::Values(0, 1, 3, 11, 12));

// ---- Unlock, attempts, mount ----------------------------------------------------------------

TEST_F(BridgeTest, RightPasswordUnlocksAndLetsTheDriveMount) {
    // Mount is refused while locked and succeeds only after the unlock, which leaves attempts at
    // 5.
    install(lockedBridge());
    EXPECT_EQ(send(2), kIOReturnNotPermitted);
    EXPECT_FALSE(drive()["mounted"]);
    EXPECT_EQ(send(1, block("pw")), KERN_SUCCESS);
    EXPECT_EQ(statusWord(), 0x0003);
    EXPECT_EQ(send(2), KERN_SUCCESS);
    EXPECT_EQ(drive(), json::parse(R"({"name": "bridge0", "security": "unlocked",
        "mounted": true, "erased": false, "erasing": false, "passwordSet": true,
        "attemptsLeft": 5})"));
}

// Each block differs from "pw" somewhere in its 32 bytes, so matching is exact over the whole
// block.
class NearMissPassword : public BridgeTest, public ::testing::WithParamInterface<Block> {};

TEST_P(NearMissPassword, IsWrongAndUsesUpAnAttempt) {
    install(lockedBridge("pw"));
    EXPECT_EQ(send(1, GetParam()), kIOReturnNotPermitted);
    EXPECT_EQ(statusWord(), 0x0007);
    EXPECT_EQ(send(2), kIOReturnNotPermitted);
    EXPECT_EQ(drive()["attemptsLeft"], 4);
    EXPECT_FALSE(drive()["mounted"]);
}

Block withLastByte(Block b, char c) {
    b[31] = c;
    return b;
}

// These include a case change, a byte after the terminating zero, and a difference only in the
// last byte.
INSTANTIATE_TEST_SUITE_P(Blocks, NearMissPassword,
                         ::testing::Values(block("p"), block("pwx"), block("PW"), block(""),
                                           block(std::string("pw\0x", 4)),
                                           withLastByte(block("pw"), 1)));

class AttemptCounter : public BridgeTest, public ::testing::WithParamInterface<int> {};

// N wrong tries take the counter from N to 0; with 0 the loop does not run and the drive starts
// expired.
TEST_P(AttemptCounter, ExpiresAndThenRefusesEvenTheRightPassword) {
    install(with(lockedBridge(), "locked", GetParam()));
    for (int i = 0; i < GetParam(); ++i) {
        EXPECT_EQ(send(1, block("wrong")), kIOReturnNotPermitted) << "attempt " << i;
    }
    EXPECT_EQ(drive()["attemptsLeft"], 0);
    EXPECT_EQ(statusWord(), 0x0017);
    // Once expired, every unlock form is refused as exhausted, right or wrong, and refusals no
    // longer lower the counter.
    EXPECT_EQ(send(1, block("pw")), kZTReturnAttemptsExhausted);
    EXPECT_EQ(send(3, block("pw")), kZTReturnAttemptsExhausted);
    EXPECT_EQ(send(1, block("wrong")), kZTReturnAttemptsExhausted);
    EXPECT_EQ(drive()["attemptsLeft"], 0);
    EXPECT_EQ(drive()["security"], "locked");
}

INSTANTIATE_TEST_SUITE_P(AttemptsLeft, AttemptCounter, ::testing::Values(5, 2, 1, 0));

// A wrong unlock-and-mount costs an attempt like a wrong unlock and mounts nothing.
TEST_F(BridgeTest, UnlockAndMountDoesBothOnlyWithTheRightPassword) {
    install(lockedBridge());
    EXPECT_EQ(send(3, block("nope")), kIOReturnNotPermitted);
    EXPECT_FALSE(drive()["mounted"]);
    EXPECT_EQ(drive()["attemptsLeft"], 4);
    EXPECT_EQ(send(3, block("pw")), KERN_SUCCESS);
    EXPECT_TRUE(drive()["mounted"]);
    EXPECT_EQ(drive()["security"], "unlocked");
}

TEST_F(BridgeTest, DriveWithoutPasswordAcceptsAnyUnlock) {
    install(disabledBridge());
    EXPECT_EQ(send(1, block("anything")), KERN_SUCCESS);
    EXPECT_EQ(send(2), KERN_SUCCESS);
    EXPECT_EQ(drive()["security"], "disabled");
    EXPECT_TRUE(drive()["mounted"]);
}

// ---- Passwords ------------------------------------------------------------------------------

TEST_F(BridgeTest, DisablingNeedsTheUnlockedDriveAndTheRightPassword) {
    // Disable is refused while locked; after the unlock a wrong disable is refused but costs no
    // attempt.
    install(lockedBridge());
    EXPECT_EQ(send(6, block("pw")), kIOReturnNotPermitted);
    EXPECT_TRUE(drive()["passwordSet"]);
    ASSERT_EQ(send(1, block("pw")), KERN_SUCCESS);
    EXPECT_EQ(send(6, block("px")), kIOReturnNotPermitted);
    EXPECT_TRUE(drive()["passwordSet"]);
    EXPECT_EQ(drive()["attemptsLeft"], 5);  // only unlock attempts count
    EXPECT_EQ(send(6, block("pw")), KERN_SUCCESS);
    EXPECT_FALSE(drive()["passwordSet"]);
    EXPECT_EQ(drive()["security"], "disabled");
    EXPECT_EQ(statusWord(), 0x0001);
}

// A new password on a disabled drive enables security unlocked; from then on only the new password
// disables it.
TEST_F(BridgeTest, SettingAPasswordEnablesSecurityAndLeavesTheDriveUnlocked) {
    install(disabledBridge());
    EXPECT_EQ(send(5, block("new")), KERN_SUCCESS);
    EXPECT_EQ(statusWord(), 0x0003);
    EXPECT_EQ(drive()["security"], "unlocked");
    EXPECT_TRUE(drive()["passwordSet"]);
    EXPECT_EQ(send(1, block("new")), KERN_SUCCESS);
    EXPECT_EQ(send(6, block("pw")), kIOReturnNotPermitted);
    EXPECT_EQ(send(6, block("new")), KERN_SUCCESS);
    EXPECT_EQ(drive()["security"], "disabled");
}

// Set password's 34-byte form: a control word (little-endian) before the block, whose bit 8
// chooses level maximum; any other bit makes it a call of the wrong shape, which leaves the
// drive alone.
struct LevelCase {
    // One control word, given as its low and high bytes, with the call's expected result and the
    // status word that follows.
    const char* name;
    std::uint8_t controlLow, controlHigh;
    kern_return_t expected;
    std::uint16_t word;  // the status word afterwards
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class SetPasswordLevel : public BridgeTest, public ::testing::WithParamInterface<LevelCase> {};

// The block starts at byte 2, after the control word; status bit 0x0100 and the state file's
// "level" key appear together only at level maximum.
TEST_P(SetPasswordLevel, ComesFromTheControlWord) {
    const LevelCase& c = GetParam();
    install(disabledBridge());
    std::array<char, 34> input{};
    input[0] = char(c.controlLow);
    input[1] = char(c.controlHigh);
    std::memcpy(input.data() + 2, "new", 3);
    std::uint32_t size = 0;
    EXPECT_EQ(
        io_connect_method_structureI_structureO(connection_, 5, input.data(), 34, nullptr, &size),
        c.expected);
    EXPECT_EQ(statusWord(), c.word);
    EXPECT_EQ(drive()["passwordSet"], c.expected == KERN_SUCCESS);
    EXPECT_EQ(drive().contains("level"), (c.word & 0x0100) != 0) << drive();
    if (c.expected == KERN_SUCCESS) {
        EXPECT_EQ(send(6, block("new")), KERN_SUCCESS) << "the password is the block's";
    }
}

// Maximum is 0x0100, so its word is the unlocked 0x0003 plus 0x0100; any other bit refuses the
// call and leaves the drive disabled at 0x0001.
INSTANTIATE_TEST_SUITE_P(
    ControlWords, SetPasswordLevel,
    ::testing::Values(LevelCase{"High", 0x00, 0x00, KERN_SUCCESS, 0x0003},
                      LevelCase{"Maximum", 0x00, 0x01, KERN_SUCCESS, 0x0103},
                      LevelCase{"MasterBit", 0x01, 0x00, kIOReturnBadArgument, 0x0001},
                      LevelCase{"EnhancedBit", 0x02, 0x00, kIOReturnBadArgument, 0x0001},
                      LevelCase{"MaximumAndMaster", 0x01, 0x01, kIOReturnBadArgument, 0x0001},
                      LevelCase{"Bit9", 0x00, 0x02, kIOReturnBadArgument, 0x0001},
                      LevelCase{"Bit15", 0x00, 0x80, kIOReturnBadArgument, 0x0001}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, TheBlockAloneSetsLevelHighAgain) {
    install(disabledBridge());
    // Control word 0x0100 (level maximum) followed by "new", the rest of the block zero.
    std::array<char, 34> input{0x00, 0x01, 'n', 'e', 'w'};
    std::uint32_t size = 0;
    ASSERT_EQ(
        io_connect_method_structureI_structureO(connection_, 5, input.data(), 34, nullptr, &size),
        KERN_SUCCESS);
    EXPECT_EQ(drive()["level"], "maximum");
    // The plain 32-byte form carries no control word, so it sets level high and drops "level" from
    // the state file.
    EXPECT_EQ(send(5, block("newer")), KERN_SUCCESS);
    EXPECT_EQ(statusWord(), 0x0003);
    EXPECT_FALSE(drive().contains("level"));
}

// Unlock's 34-byte form: a control word (little-endian) before the block, whose bit 0 says it is
// the master password; any other bit makes it a call of the wrong shape, which leaves the drive
// alone and costs no attempt. The drive's user password is "pw", its master password "M".
struct UnlockFormCase {
    // One unlock control word with the password sent, the expected result, and the status word and
    // attempts left afterwards.
    const char* name;
    std::uint8_t controlLow, controlHigh;
    const char* password;
    kern_return_t expected;
    std::uint16_t word;  // the status word afterwards
    int attemptsLeft;
};

void PrintTo(const UnlockFormCase& c, std::ostream* os) {
    *os << c.name;
}

class UnlockForm : public BridgeTest, public ::testing::WithParamInterface<UnlockFormCase> {};

// The drive is locked with user "pw" and master "M", so each row shows which password the control
// word selects.
TEST_P(UnlockForm, TheControlWordSaysWhichPasswordTheBlockIs) {
    const UnlockFormCase& c = GetParam();
    plat::BridgeSpec bridge = lockedBridge();
    std::memcpy(bridge.masterPassword.data(), "M", 1);
    install(bridge);
    std::array<char, 34> input{};
    input[0] = char(c.controlLow);
    input[1] = char(c.controlHigh);
    std::memcpy(input.data() + 2, c.password, std::strlen(c.password));
    std::uint32_t size = 0;
    EXPECT_EQ(
        io_connect_method_structureI_structureO(connection_, 1, input.data(), 34, nullptr, &size),
        c.expected);
    EXPECT_EQ(statusWord(), c.word);
    EXPECT_EQ(drive()["attemptsLeft"], c.attemptsLeft);
}

// Bit1 sends low byte 0x03, bits 0 and 1, which is refused as a wrong shape before any check, so
// attempts stay at 5.
INSTANTIATE_TEST_SUITE_P(
    ControlWords, UnlockForm,
    ::testing::Values(
        UnlockFormCase{"MasterUnlocks", 0x01, 0x00, "M", KERN_SUCCESS, 0x0003, 5},
        UnlockFormCase{"UserPasswordAsMasterIsRefused", 0x01, 0x00, "pw", kIOReturnNotPermitted,
                       0x0007, 4},
        UnlockFormCase{"NoBitIsTheUserPassword", 0x00, 0x00, "pw", KERN_SUCCESS, 0x0003, 5},
        UnlockFormCase{"MasterAsUserIsRefused", 0x00, 0x00, "M", kIOReturnNotPermitted, 0x0007, 4},
        UnlockFormCase{"Bit1", 0x03, 0x00, "M", kIOReturnBadArgument, 0x0007, 5},
        UnlockFormCase{"Bit8", 0x01, 0x01, "M", kIOReturnBadArgument, 0x0007, 5},
        UnlockFormCase{"Bit15", 0x00, 0x80, "pw", kIOReturnBadArgument, 0x0007, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// At level maximum the drive refuses its master password by design, and the refusal costs an
// attempt as any wrong password does.
TEST_F(BridgeTest, AtLevelMaximumTheMasterPasswordIsRefused) {
    plat::BridgeSpec bridge = disabledBridge();
    std::memcpy(bridge.masterPassword.data(), "M", 1);
    install(bridge);
    // Control word 0x0100 with "pw": security enabled at level maximum.
    std::array<char, 34> level{0x00, 0x01, 'p', 'w'};
    std::uint32_t size = 0;
    ASSERT_EQ(
        io_connect_method_structureI_structureO(connection_, 5, level.data(), 34, nullptr, &size),
        KERN_SUCCESS);
    // Control word 0x0001 names "M" as the master password.
    std::array<char, 34> master{0x01, 0x00, 'M'};
    EXPECT_EQ(
        io_connect_method_structureI_structureO(connection_, 1, master.data(), 34, nullptr, &size),
        kIOReturnNotPermitted);
    EXPECT_EQ(drive()["attemptsLeft"], 4);
}

TEST_F(BridgeTest, LockedDriveRefusesANewPassword) {
    install(lockedBridge());
    // Locked, the drive refuses a new password; once unlocked it takes one, and only that one then
    // disables.
    EXPECT_EQ(send(5, block("new")), kIOReturnNotPermitted);
    EXPECT_EQ(send(1, block("pw")), KERN_SUCCESS);
    EXPECT_EQ(send(5, block("new")), KERN_SUCCESS);
    EXPECT_EQ(send(6, block("pw")), kIOReturnNotPermitted);
    EXPECT_EQ(send(6, block("new")), KERN_SUCCESS);
}

// ---- Frozen ---------------------------------------------------------------------------------

class FrozenDrive : public BridgeTest, public ::testing::WithParamInterface<bool> {};

// true starts frozen with a password, false frozen without; every security selector is refused as
// frozen and the state file does not change, while test, status and mount still work.
TEST_P(FrozenDrive, RefusesSecurityCommandsButAnswersStatusAndMount) {
    install(GetParam() ? with(lockedBridge(), "frozen") : with(disabledBridge(), "frozen"));
    const std::string before = stateText();
    for (int selector : {1, 3, 5, 6}) {
        EXPECT_EQ(send(selector, block("pw")), kZTReturnSecurityFrozen) << "selector " << selector;
    }
    EXPECT_EQ(send(7), kZTReturnSecurityFrozen);
    EXPECT_EQ(send(8), kZTReturnSecurityFrozen);
    EXPECT_EQ(stateText(), before);
    EXPECT_EQ(send(0), KERN_SUCCESS);
    // The two words differ only in the enabled bit 0x0002.
    EXPECT_EQ(statusWord(), GetParam() ? 0x000b : 0x0009);
    EXPECT_EQ(send(2), KERN_SUCCESS);
    EXPECT_TRUE(drive()["mounted"]);
    EXPECT_EQ(drive()["security"], "frozen");
}

INSTANTIATE_TEST_SUITE_P(WithPassword, FrozenDrive, ::testing::Bool());

// ---- Secure erase ---------------------------------------------------------------------------

TEST_F(BridgeTest, EraseNeedsNoPasswordAndLeavesTheDriveErasedAndOpen) {
    // A locked drive erases with no password given; the clock is asked for eraseSeconds once, and
    // afterwards the password is gone and the drive is unmounted and disabled.
    install(lockedBridge());
    EXPECT_EQ(send(7), KERN_SUCCESS);
    EXPECT_EQ(send(8), KERN_SUCCESS);
    EXPECT_EQ(gateClock().requests(), std::vector<double>{0.25});
    EXPECT_EQ(drive(), json::parse(R"({"name": "bridge0", "security": "disabled",
        "mounted": false, "erased": true, "erasing": false, "passwordSet": false,
        "attemptsLeft": 5})"));
    EXPECT_EQ(statusWord(), 0x0001);
    EXPECT_EQ(send(2), KERN_SUCCESS);
    // The prepare was used up by the erase, so a second erase unit is not ready.
    EXPECT_EQ(send(8), kIOReturnNotReady);  // one prepare, one erase
}

// Erase unit with the control word: bit 1 asks for the enhanced erase, which only a drive that
// offers it (word 128 bit 5) carries out, for its own time; the others abort it and stay as
// they were.
struct EnhancedCase {
    // enhancedSeconds, when absent, makes the enhanced erase take eraseSeconds; slept lists what
    // the clock must have been asked.
    const char* name;
    bool offered;
    std::optional<double> enhancedSeconds;
    kern_return_t unit;
    std::vector<double> slept;
};

void PrintTo(const EnhancedCase& c, std::ostream* os) {
    *os << c.name;
}

class EnhancedErase : public BridgeTest, public ::testing::WithParamInterface<EnhancedCase> {};

// The status word shows offered enhanced erase as bit 0x0020; control 0x0002 asks for it.
TEST_P(EnhancedErase, NeedsTheDriveToOfferIt) {
    const EnhancedCase& c = GetParam();
    plat::BridgeSpec bridge = lockedBridge();
    bridge.enhancedErase = c.offered;
    bridge.enhancedEraseTime = 60;
    bridge.enhancedEraseSeconds = c.enhancedSeconds;
    install(bridge);
    EXPECT_EQ(statusWord() & 0x0020, c.offered ? 0x0020 : 0);
    ASSERT_EQ(send(7), KERN_SUCCESS);
    const int control = 0x0002;
    std::uint32_t size = 0;
    EXPECT_EQ(io_connect_method_scalarI_scalarO(connection_, 8, &control, 1, nullptr, &size),
              c.unit);
    EXPECT_EQ(gateClock().requests(), c.slept);
    EXPECT_EQ(drive()["erased"], c.unit == KERN_SUCCESS);
    EXPECT_EQ(drive()["security"], c.unit == KERN_SUCCESS ? "disabled" : "locked");
    EXPECT_EQ(drive()["passwordSet"], c.unit != KERN_SUCCESS);
}

// The second row sleeps 0.25, lockedBridge's eraseSeconds; the third aborts without sleeping and
// keeps the password and lock.
INSTANTIATE_TEST_SUITE_P(
    Erase, EnhancedErase,
    ::testing::Values(
        EnhancedCase{"OfferedTakesItsOwnTime", true, 0.75, KERN_SUCCESS, {0.75}},
        EnhancedCase{
            "OfferedWithoutOwnTimeTakesTheNormal", true, std::nullopt, KERN_SUCCESS, {0.25}},
        EnhancedCase{"NotOfferedIsAborted", false, 0.75, kIOReturnUnsupported, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes 2..3 carry the normal estimate and bytes 4..5 the enhanced one, both host-order.
TEST_F(BridgeTest, StatusAnswerCarriesTheEnhancedEstimateInBytes4And5) {
    plat::BridgeSpec bridge = lockedBridge();
    bridge.enhancedErase = true;
    bridge.eraseTime = 30;
    bridge.enhancedEraseTime = 0x1234;
    bridge.statusNoise = true;  // the estimates are spared
    install(bridge);
    std::array<std::uint8_t, 12> record{};
    std::uint32_t size = 0;
    ASSERT_EQ(status(record, size), KERN_SUCCESS);
    std::uint16_t normal, enhanced;
    std::memcpy(&normal, record.data() + 2, 2);
    std::memcpy(&enhanced, record.data() + 4, 2);
    EXPECT_EQ(normal, 30);
    EXPECT_EQ(enhanced, 0x1234);
}

TEST_F(BridgeTest, EraseUnmountsAMountedDrive) {
    // Unlocked and mounted before the erase.
    install(with(lockedBridge(), "unlocked"));
    ASSERT_EQ(send(2), KERN_SUCCESS);
    EXPECT_EQ(send(7), KERN_SUCCESS);
    EXPECT_EQ(send(8), KERN_SUCCESS);
    EXPECT_FALSE(drive()["mounted"]);
    EXPECT_TRUE(drive()["erased"]);
}

// A bridge whose firmware does not know the drive's master password says so in its status
// answer and erases only with one given at erase prepare; one that knows it erases with the
// given one when there is one.
struct MasterCase {
    // One combination of firmware knowledge and master password given at prepare, with the
    // expected prepare and erase results.
    const char* name;
    bool firmwareLacksIt;  // eraseNeedsMasterPassword
    const char* given;     // at erase prepare; null: prepare without a block
    kern_return_t prepare;
    kern_return_t unit;
};

void PrintTo(const MasterCase& c, std::ostream* os) {
    *os << c.name;
}

class EraseMaster : public BridgeTest, public ::testing::WithParamInterface<MasterCase> {};

// Status byte 8 reads 0x01 exactly when the firmware lacks the master password.
TEST_P(EraseMaster, IsTheOneGivenAtPrepareElseTheFirmwares) {
    const MasterCase& c = GetParam();
    plat::BridgeSpec bridge = lockedBridge();
    std::memcpy(bridge.masterPassword.data(), "M", 1);
    bridge.eraseNeedsMasterPassword = c.firmwareLacksIt;
    install(bridge);
    std::array<std::uint8_t, 12> record{};
    std::uint32_t size = 0;
    ASSERT_EQ(status(record, size), KERN_SUCCESS);
    EXPECT_EQ(record[8], c.firmwareLacksIt ? 0x01 : 0x00);

    EXPECT_EQ(c.given ? send(7, block(c.given)) : send(7), c.prepare);
    EXPECT_EQ(send(8), c.unit);
    EXPECT_EQ(drive()["erased"], c.unit == KERN_SUCCESS);
    EXPECT_EQ(drive()["security"], c.unit == KERN_SUCCESS ? "disabled" : "locked");
}

// LackingNoneGiven refuses the prepare, which leaves nothing armed, so erase unit is not ready; a
// wrong master is accepted at prepare and refused only at erase unit.
INSTANTIATE_TEST_SUITE_P(
    Erase, EraseMaster,
    ::testing::Values(MasterCase{"FirmwaresOwn", false, nullptr, KERN_SUCCESS, KERN_SUCCESS},
                      MasterCase{"GivenRight", false, "M", KERN_SUCCESS, KERN_SUCCESS},
                      MasterCase{"GivenWrong", false, "X", KERN_SUCCESS, kIOReturnNotPermitted},
                      MasterCase{"LackingNoneGiven", true, nullptr, kZTReturnNeedsMasterPassword,
                                 kIOReturnNotReady},
                      MasterCase{"LackingGivenRight", true, "M", KERN_SUCCESS, KERN_SUCCESS},
                      MasterCase{"LackingGivenWrong", true, "X", KERN_SUCCESS,
                                 kIOReturnNotPermitted}),
    [](const auto& info) { return std::string(info.param.name); });

// The wrong "X" goes with the disarmed prepare, so the fresh prepare without a block uses the
// firmware's own master and the erase succeeds.
TEST_F(BridgeTest, AMasterGivenAtPrepareGoesWithItsArming) {
    plat::BridgeSpec bridge = lockedBridge();
    std::memcpy(bridge.masterPassword.data(), "M", 1);
    install(bridge);
    ASSERT_EQ(send(7, block("X")), KERN_SUCCESS);
    ASSERT_EQ(send(0), KERN_SUCCESS);  // disarms, and the wrong master goes with it
    ASSERT_EQ(send(7), KERN_SUCCESS);
    EXPECT_EQ(send(8), KERN_SUCCESS);
    EXPECT_TRUE(drive()["erased"]);
}

// A named action run between erase prepare and erase unit.
struct Interruption {
    const char* name;
    void (*between)(BridgeTest&);
};

void PrintTo(const Interruption& c, std::ostream* os) {
    *os << c.name;
}

// Makes the fixture's protected members public so the plain-function actions can reach them
// through a cast; the cast holds because the object under test is an ErasePrepare.
class ErasePrepare : public BridgeTest, public ::testing::WithParamInterface<Interruption> {
  public:
    using BridgeTest::connect;
    using BridgeTest::connection_;
    using BridgeTest::send;
    using BridgeTest::statusWord;
};

// Anything between prepare and unit, even a status query or a new connection, disarms the erase,
// so the clock is never asked to sleep.
TEST_P(ErasePrepare, MustDirectlyPrecedeEraseUnit) {
    install(lockedBridge());
    ASSERT_EQ(send(7), KERN_SUCCESS);
    GetParam().between(*this);
    EXPECT_EQ(send(8), kIOReturnNotReady);
    EXPECT_FALSE(drive()["erased"]);
    EXPECT_TRUE(gateClock().requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Between, ErasePrepare,
    ::testing::Values(
        Interruption{"Status", [](BridgeTest& t) { static_cast<ErasePrepare&>(t).statusWord(); }},
        Interruption{"Test", [](BridgeTest& t) { static_cast<ErasePrepare&>(t).send(0); }},
        Interruption{"Mount", [](BridgeTest& t) { static_cast<ErasePrepare&>(t).send(2); }},
        Interruption{"WrongUnlock",
                     [](BridgeTest& t) { static_cast<ErasePrepare&>(t).send(1, block("x")); }},
        Interruption{"NewConnection",
                     [](BridgeTest& t) { static_cast<ErasePrepare&>(t).connect(); }},
        Interruption{"CloseAndReopen",
                     [](BridgeTest& t) {
                         // Closes the fixture's connection and opens another in its place.
                         auto& e = static_cast<ErasePrepare&>(t);
                         IOServiceClose(e.connection_);
                         e.connection_ = e.connect();
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, EraseUnitBlocksItsCallerAndTheDriveIsBusyMeanwhile) {
    install(lockedBridge());
    // Opened before the prepare, because a new connection would disarm it.
    io_connect_t other = connect();
    ASSERT_EQ(send(7), KERN_SUCCESS);
    // Closing the gate holds the worker inside the erase's sleep; waitForSleeper makes sure the
    // erase is under way before the probes.
    gateClock().setOpen(false);
    // -1 is no result any call returns, so an erase that never finished would show.
    kern_return_t eraseResult = -1;
    std::thread worker([&] { eraseResult = send(8); });
    gateClock().waitForSleeper();

    std::array<std::uint8_t, 12> record{};
    std::uint32_t size = 0;
    // While the erase runs, other callers are refused as busy and the state file shows it erasing.
    EXPECT_EQ(status(record, size, other), kIOReturnBusy);
    EXPECT_EQ(send(2, other), kIOReturnBusy);
    EXPECT_TRUE(drive()["erasing"]);
    EXPECT_FALSE(drive()["erased"]);

    // Opening the gate lets the erase finish; joining waits for its result.
    gateClock().setOpen(true);
    worker.join();
    EXPECT_EQ(eraseResult, KERN_SUCCESS);
    EXPECT_FALSE(drive()["erasing"]);
    EXPECT_TRUE(drive()["erased"]);
    EXPECT_EQ(send(2, other), KERN_SUCCESS);
}

// ---- Forced failures ------------------------------------------------------------------------

class ForcedCommandFailure : public BridgeTest, public ::testing::WithParamInterface<int> {};

// Each selector fails with its own code, 0xe0000100 plus the selector; selector 8 is prepared
// first so that only the forced failure can refuse it.
TEST_P(ForcedCommandFailure, ReturnsTheCodeWithoutActing) {
    const int selector = GetParam();
    const kern_return_t code = kern_return_t(0xe0000100 + selector);
    plat::BridgeSpec b = lockedBridge();
    b.fail[std::to_string(selector)] = code;
    install(b);
    if (selector == 8) {
        ASSERT_EQ(send(7), KERN_SUCCESS);
    }
    const std::string before = stateText();
    kern_return_t result;
    if (selector == 4) {
        std::array<std::uint8_t, 12> record;
        record.fill(0xaa);
        std::uint32_t size = 0;
        result = status(record, size);
        // A forced status failure writes nothing and reports size 0.
        EXPECT_EQ(record, (std::array<std::uint8_t, 12>{0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa,
                                                        0xaa, 0xaa, 0xaa, 0xaa, 0xaa}));
        EXPECT_EQ(size, 0u);
    } else if (selector == 1 || selector == 3 || selector == 5 || selector == 6) {
        result = send(selector, block("pw"));
    } else {
        result = send(selector);
    }
    EXPECT_EQ(result, code);
    EXPECT_EQ(stateText(), before);
    EXPECT_TRUE(gateClock().requests().empty());
    // Forced before the shape is looked at.
    std::uint32_t size = 7;
    EXPECT_EQ(io_connect_method_scalarI_scalarO(connection_, selector, nullptr, 3, nullptr, &size),
              code);
}

// Covers selectors 0 to 8.
INSTANTIATE_TEST_SUITE_P(Selectors, ForcedCommandFailure, ::testing::Range(0, 9));

// A forced prepare failure arms nothing, so erase unit is not ready.
TEST_F(BridgeTest, ForcedErasePrepareFailureLeavesEraseUnitUnarmed) {
    plat::BridgeSpec b = lockedBridge();
    b.fail["7"] = kIOReturnIOError;
    install(b);
    EXPECT_EQ(send(7), kIOReturnIOError);
    EXPECT_EQ(send(8), kIOReturnNotReady);
}

// ---- State file -----------------------------------------------------------------------------

TEST_F(BridgeTest, StateFileIsWrittenAtInstallAndAfterEachChange) {
    plat::BridgeSpec second = disabledBridge();
    second.name = "spare";
    install(std::vector{lockedBridge(), second});
    // The file is compact JSON on one line with a trailing newline, bridges in install order and
    // keys in a fixed order.
    EXPECT_EQ(stateText(),
              "{\"bridges\":[{\"name\":\"bridge0\",\"security\":\"locked\",\"mounted\":false,"
              "\"erased\":false,\"erasing\":false,\"passwordSet\":true,\"attemptsLeft\":5},"
              "{\"name\":\"spare\",\"security\":\"disabled\",\"mounted\":false,\"erased\":false,"
              "\"erasing\":false,\"passwordSet\":false,\"attemptsLeft\":5}]}\n");
    ASSERT_EQ(send(1, block("pw")), KERN_SUCCESS);
    EXPECT_EQ(drive(0)["security"], "unlocked");
    EXPECT_EQ(drive(1)["security"], "disabled");
    // No file with the .tmp suffix may remain after a write.
    std::ifstream temporary(statePath_ + ".tmp");
    EXPECT_FALSE(temporary.good());
}

TEST_F(BridgeTest, UnwritableStateFileIsReportedAndTheDriveStillWorks) {
    ::testing::internal::CaptureStderr();
    plat::MachineSpec spec;
    // A folder that does not exist makes every write fail; the commands must still succeed and the
    // failure must show on stderr.
    spec.stateFile = ::testing::TempDir() + "no-such-folder/state.json";
    spec.bridges = {lockedBridge()};
    plat::installMachine(spec);
    connection_ = connect();
    EXPECT_EQ(send(1, block("pw")), KERN_SUCCESS);
    EXPECT_EQ(send(2), KERN_SUCCESS);
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(errors,
                ::testing::HasSubstr("cannot write the drive state file " + spec.stateFile));
}

}  // namespace
