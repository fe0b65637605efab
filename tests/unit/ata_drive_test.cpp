// The ATA drive model: its IDENTIFY DEVICE data word by word, and the security state machine
// driven through the command register as a bridge drives it.
#include "bridge/ata_drive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using plat::AtaDrive;
using plat::AtaIdentity;
using plat::AtaRefusal;
using plat::AtaSecurityState;

// Builds a password block from text: the block starts value-initialized, so every byte past the
// text stays zero; "pw" gives 'p', 'w' and then zeros to the end.
plat::PasswordBlock password(const std::string& text) {
    plat::PasswordBlock block{};
    std::memcpy(block.data(), text.data(), text.size());
    return block;
}

// Reads IDENTIFY word index as little-endian, low byte at 2*index; index 60, for example, reads
// bytes 120 (low) and 121 (high).
std::uint16_t wordAt(const plat::SectorBlock& data, int index) {
    return std::uint16_t(data[std::size_t(index) * 2] | data[std::size_t(index) * 2 + 1] << 8);
}

// Undoes the ATA string layout, in which each word holds two characters with the first in its high
// byte; count words give 2*count characters, so words 27..46 give the 40-character model.
std::string stringAt(const plat::SectorBlock& data, int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += char(wordAt(data, i) >> 8);
        text += char(wordAt(data, i) & 0xFF);
    }
    return text;
}

// ---- IDENTIFY DEVICE ------------------------------------------------------------------------

TEST(AtaIdentify, CarriesTheStringsCapacityAndEraseTimesInTheirWords) {
    // sectors is 0x123456789, more than 28 bits can hold, so the 28-bit count in words 60-61 must
    // read capped while words 100..103 carry the whole value.
    AtaIdentity identity;
    identity.model = "ACME DRIVE X";
    identity.serial = "SN42";
    identity.firmware = "FW1";
    identity.sectors = 0x123456789ull;
    identity.eraseTimeWord = 0x8123;
    identity.enhancedEraseTimeWord = 0x0010;
    identity.enhancedEraseSupported = true;
    AtaSecurityState state;
    // Enabled, locked and at level maximum, so word 128 carries those bits and word 85 carries the
    // enabled bit.
    state.enabled = state.locked = state.maximum = true;
    state.masterPasswordId = 0x1234;
    const plat::SectorBlock data = AtaDrive(identity, state).identifyData();

    // Two characters a word, the first in the high byte: "AC" is stored 'C', 'A'.
    EXPECT_EQ(data[54], 'C');
    EXPECT_EQ(data[55], 'A');
    // Strings are padded with spaces to their full width: 12 model characters plus 28 spaces make
    // 40, 4 serial characters plus 16 make 20, and "FW1" plus 5 spaces fills the 8-character
    // firmware field.
    EXPECT_EQ(stringAt(data, 27, 20), "ACME DRIVE X" + std::string(28, ' '));
    EXPECT_EQ(stringAt(data, 10, 10), "SN42" + std::string(16, ' '));
    EXPECT_EQ(stringAt(data, 23, 4), "FW1     ");
    EXPECT_EQ(wordAt(data, 60) | wordAt(data, 61) << 16, 0x0FFFFFFF);  // 28-bit: capped
    // The 48-bit count split into words, low first: 0x123456789 gives 0x6789, 0x2345, 0x0001 and
    // then 0x0000.
    EXPECT_EQ(wordAt(data, 100), 0x6789);
    EXPECT_EQ(wordAt(data, 101), 0x2345);
    EXPECT_EQ(wordAt(data, 102), 0x0001);
    EXPECT_EQ(wordAt(data, 103), 0x0000);
    EXPECT_EQ(wordAt(data, 82) & 0x0002, 0x0002);  // security supported
    EXPECT_EQ(wordAt(data, 85) & 0x0002, 0x0002);  // security enabled
    EXPECT_EQ(wordAt(data, 89), 0x8123);
    EXPECT_EQ(wordAt(data, 90), 0x0010);
    EXPECT_EQ(wordAt(data, 92), 0x1234);
    // supported, enabled, locked, enhanced erase supported, level maximum
    EXPECT_EQ(wordAt(data, 128), 0x0127);
}

// One row of the word-128 table; name becomes the test's name and word128 is the value expected
// for that state.
struct StateCase {
    const char* name;
    AtaSecurityState state;
    std::uint16_t word128;
};

// Builds a state with every field not listed left at its default; attempts defaults to 5 and level
// to high.
AtaSecurityState securityState(bool enabled, bool locked, bool frozen, int attempts = 5,
                               bool maximum = false) {
    AtaSecurityState s;
    s.enabled = enabled;
    s.locked = locked;
    s.frozen = frozen;
    s.attemptsLeft = attempts;
    s.maximum = maximum;
    return s;
}

class IdentifyState : public testing::TestWithParam<StateCase> {};

// Runs on a default identity, so only the security state moves word 128; word 85 bit 1 must agree
// with word 128's enabled bit in every row.
TEST_P(IdentifyState, SecurityWordsAndChecksumFollowTheState) {
    const plat::SectorBlock data = AtaDrive(AtaIdentity{}, GetParam().state).identifyData();
    EXPECT_EQ(wordAt(data, 128), GetParam().word128);
    EXPECT_EQ(wordAt(data, 85) & 0x0002, GetParam().word128 & 0x0002);
    // Byte 510 must hold 0xA5 and the sum of all 512 bytes, byte 511 included, must be a multiple
    // of 256, whatever the state changes in the other words.
    EXPECT_EQ(data[510], 0xA5);
    unsigned sum = 0;
    for (std::uint8_t b : data) sum += b;
    EXPECT_EQ(sum % 256, 0u);
}

// The rows build each word from bits: 0x0001 supported, 0x0002 enabled, 0x0004 locked, 0x0008
// frozen, 0x0010 attempts spent, 0x0100 level maximum; Expired is 0x0007 plus 0x0010 because
// attempts is 0.
INSTANTIATE_TEST_SUITE_P(
    States, IdentifyState,
    testing::Values(StateCase{"Disabled", securityState(false, false, false), 0x0001},
                    StateCase{"Locked", securityState(true, true, false), 0x0007},
                    StateCase{"Unlocked", securityState(true, false, false), 0x0003},
                    StateCase{"FrozenDisabled", securityState(false, false, true), 0x0009},
                    StateCase{"FrozenUnlocked", securityState(true, false, true), 0x000b},
                    StateCase{"Expired", securityState(true, true, false, 0), 0x0017},
                    StateCase{"Maximum", securityState(true, true, false, 5, true), 0x0107}),
    [](const auto& info) { return std::string(info.param.name); });

// A drive that leaves word 128 out: it reads zero in every state, the checksum still holds, and
// the security state shows in word 85 and in what the commands do.
TEST(AtaIdentify, ADriveThatDoesNotReportWord128ShowsItsStateElsewhere) {
    AtaIdentity identity;
    // With word 128 left out, only word 85 and the commands' answers reveal the state.
    identity.reportsSecurityStatus = false;
    AtaSecurityState state = securityState(true, true, false);
    state.userPassword = password("pw");
    AtaDrive drive(identity, state);
    // The same check as in the table test: all 512 bytes must sum to a multiple of 256 even with
    // word 128 zeroed.
    auto checksumHolds = [](const plat::SectorBlock& data) {
        unsigned sum = 0;
        for (std::uint8_t b : data) sum += b;
        return sum % 256 == 0;
    };

    const plat::SectorBlock locked = drive.identifyData();
    EXPECT_EQ(wordAt(locked, 128), 0);
    EXPECT_EQ(wordAt(locked, 82) & 0x0002, 0x0002);
    EXPECT_EQ(wordAt(locked, 85) & 0x0002, 0x0002);
    EXPECT_TRUE(checksumHolds(locked));

    // The wrong try costs one attempt; the right unlock and the disable that follow do not give it
    // back, so 4 are left.
    EXPECT_EQ(drive.unlock(plat::securityBlock(password("px"))).refusal, AtaRefusal::WrongPassword);
    ASSERT_TRUE(drive.unlock(plat::securityBlock(password("pw"))).ok());
    ASSERT_TRUE(drive.disablePassword(plat::securityBlock(password("pw"))).ok());
    EXPECT_EQ(drive.state().attemptsLeft, 4);

    // After disabling, word 85 loses its enabled bit while word 128 still reads zero.
    const plat::SectorBlock disabled = drive.identifyData();
    EXPECT_EQ(wordAt(disabled, 128), 0);
    EXPECT_EQ(wordAt(disabled, 85) & 0x0002, 0);
    EXPECT_TRUE(checksumHolds(disabled));
}

// ---- Security commands through the command register -----------------------------------------

enum class Op {
    // Each value maps to one command in run(), except PowerCycle, which calls the drive directly;
    // Identify serves as an ordinary command placed between erase prepare and erase unit.
    SetUser,
    SetUserMaximum,
    SetMaster,
    Unlock,
    Prepare,
    Erase,
    EnhancedErase,
    Freeze,
    Disable,
    Identify,
    PowerCycle
};

// One command of a sequence: the password text, whether the block names the master password, and
// the refusal the drive must answer with (None for acceptance).
struct Step {
    Op op;
    std::string password;
    bool master;
    AtaRefusal expected;
};

// A whole sequence: the starting state, the steps, and the drive's security name, attempts left
// and completed erases after the last step.
struct SequenceCase {
    const char* name;
    AtaSecurityState initial;
    std::vector<Step> steps;
    std::string security;  // securityName() at the end
    int attemptsLeft;
    int erases;
};

// Lets the test output name a failing case by its name rather than dumping the struct's bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

// A locked, enabled, unfrozen drive with five attempts and the given user and master passwords;
// maximum chooses the master password's level.
AtaSecurityState locked(const std::string& user, const std::string& master = "",
                        bool maximum = false) {
    AtaSecurityState s = securityState(true, true, false, 5, maximum);
    s.userPassword = password(user);
    s.masterPassword = password(master);
    return s;
}

// Same as locked() but with the drive unlocked, so commands that a locked drive refuses can run.
AtaSecurityState unlocked(const std::string& user) {
    AtaSecurityState s = locked(user);
    s.locked = false;
    return s;
}

AtaSecurityState frozenUnlocked(const std::string& user) {
    AtaSecurityState s = unlocked(user);
    s.frozen = true;
    return s;
}

// Turns one Step into the drive call a bridge would make; count receives the drive's sector-count
// output, which the sequences ignore.
plat::AtaOutcome run(AtaDrive& drive, const Step& step) {
    std::uint8_t count = 0;
    // Sends the 512-byte security block as the data-out phase with no data-in buffer.
    auto withBlock = [&](std::uint8_t command, const plat::SectorBlock& block) {
        return drive.execute(command, block.data(), block.size(), nullptr, 0, count);
    };
    const plat::PasswordBlock pw = password(step.password);
    switch (step.op) {
        case Op::SetUser:
            return withBlock(plat::kAtaSecuritySetPassword, plat::securityBlock(pw));
        case Op::SetUserMaximum:
            // Of the block flags, only this call sets the fourth, and only SetMaster passes the
            // fifth argument, 0x4321.
            return withBlock(plat::kAtaSecuritySetPassword,
                             plat::securityBlock(pw, false, false, true));
        case Op::SetMaster:
            return withBlock(plat::kAtaSecuritySetPassword,
                             plat::securityBlock(pw, true, false, false, 0x4321));
        case Op::Unlock:
            return withBlock(plat::kAtaSecurityUnlock, plat::securityBlock(pw, step.master));
        case Op::Prepare:
            return drive.execute(plat::kAtaSecurityErasePrepare, nullptr, 0, nullptr, 0, count);
        case Op::Erase:
        case Op::EnhancedErase: {
            plat::AtaOutcome outcome =
                withBlock(plat::kAtaSecurityEraseUnit,
                          plat::securityBlock(pw, step.master, step.op == Op::EnhancedErase));
            // An accepted erase unit leaves the drive erasing; finishing it here lets later steps
            // run and keeps the final check that erasing is false; a refused erase never starts
            // one.
            if (drive.state().erasing)
                drive.finishEraseUnit();
            return outcome;
        }
        case Op::Freeze:
            return drive.execute(plat::kAtaSecurityFreezeLock, nullptr, 0, nullptr, 0, count);
        case Op::Disable:
            return withBlock(plat::kAtaSecurityDisablePassword,
                             plat::securityBlock(pw, step.master));
        case Op::Identify: {
            // Identify needs a 512-byte data-in buffer to be a well-formed command.
            plat::SectorBlock data{};
            return drive.execute(plat::kAtaIdentifyDevice, nullptr, 0, data.data(), data.size(),
                                 count);
        }
        case Op::PowerCycle:
            // Not a command, so it returns a default outcome, which the table expects to carry no
            // refusal.
            drive.powerCycle();
            return {};
    }
    return {};
}

class SecuritySequence : public testing::TestWithParam<SequenceCase> {};

// Each step is checked by refusal kind and by the status and error bytes; every refusal, whatever
// its kind, shows the same status and error pair, so only outcome.refusal tells them apart.
TEST_P(SecuritySequence, AnswersEachCommandAndEndsInTheRightState) {
    AtaDrive drive(AtaIdentity{}, GetParam().initial);
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        plat::AtaOutcome outcome = run(drive, step);
        EXPECT_EQ(outcome.refusal, step.expected) << "step " << i;
        const bool refused = step.expected != AtaRefusal::None;
        EXPECT_EQ(outcome.status(), refused ? 0x51 : 0x50) << "step " << i;
        EXPECT_EQ(outcome.error(), refused ? 0x04 : 0x00) << "step " << i;
    }
    // After the last step the state must match the row, and no erase may be left running.
    EXPECT_EQ(drive.securityName(), GetParam().security);
    EXPECT_EQ(drive.state().attemptsLeft, GetParam().attemptsLeft);
    EXPECT_EQ(drive.state().erases, GetParam().erases);
    EXPECT_FALSE(drive.state().erasing);
}

// Short names keep each table row on one line.
constexpr auto kOk = AtaRefusal::None;
constexpr auto kWrong = AtaRefusal::WrongPassword;
constexpr auto kLocked = AtaRefusal::Locked;
constexpr auto kFrozen = AtaRefusal::Frozen;

// Traced example: in FiveFailures each wrong unlock takes attemptsLeft from 5 down to 0, the sixth
// try is refused as AttemptsExhausted even with "pw", and the power cycle restores 5 so "pw" then
// unlocks; in SettingAUserPassword the drive stays unlocked until the power cycle brings it up
// locked.
INSTANTIATE_TEST_SUITE_P(
    Table, SecuritySequence,
    testing::Values(
        SequenceCase{"RightUserPasswordUnlocks",
                     locked("pw"),
                     {{Op::Unlock, "pw", false, kOk}},
                     "unlocked",
                     5,
                     0},
        SequenceCase{"WrongPasswordUsesAnAttempt",
                     locked("pw"),
                     {{Op::Unlock, "px", false, kWrong}, {Op::Unlock, "pw", false, kOk}},
                     "unlocked",
                     4,
                     0},
        SequenceCase{"FiveFailuresRefuseEvenTheRightPasswordUntilAPowerCycle",
                     locked("pw"),
                     {{Op::Unlock, "1", false, kWrong},
                      {Op::Unlock, "2", false, kWrong},
                      {Op::Unlock, "3", false, kWrong},
                      {Op::Unlock, "4", false, kWrong},
                      {Op::Unlock, "5", false, kWrong},
                      {Op::Unlock, "pw", false, AtaRefusal::AttemptsExhausted},
                      {Op::PowerCycle, "", false, kOk},
                      {Op::Unlock, "pw", false, kOk}},
                     "unlocked",
                     5,
                     0},
        // The expired counter stops erase unit too, with either password, until a power cycle.
        SequenceCase{"NoAttemptsLeftRefusesEraseUnitUntilAPowerCycle",
                     securityState(true, true, false, 0),
                     {{Op::Prepare, "", false, kOk},
                      {Op::Erase, "", true, AtaRefusal::AttemptsExhausted},
                      {Op::Erase, "", true, AtaRefusal::NotPrepared},
                      {Op::PowerCycle, "", false, kOk},
                      {Op::Prepare, "", false, kOk},
                      {Op::Erase, "", true, kOk}},
                     "disabled",
                     5,
                     1},
        SequenceCase{"MasterUnlocksAtLevelHigh",
                     locked("pw", "master"),
                     {{Op::Unlock, "master", true, kOk}},
                     "unlocked",
                     5,
                     0},
        SequenceCase{"MasterCannotUnlockAtLevelMaximum",
                     locked("pw", "master", true),
                     {{Op::Unlock, "master", true, kWrong}},
                     "locked",
                     4,
                     0},
        SequenceCase{"MasterErasesAtLevelMaximum",
                     locked("pw", "master", true),
                     {{Op::Prepare, "", false, kOk}, {Op::Erase, "master", true, kOk}},
                     "disabled",
                     5,
                     1},
        SequenceCase{"UserPasswordErasesALockedDrive",
                     locked("pw"),
                     {{Op::Prepare, "", false, kOk}, {Op::Erase, "pw", false, kOk}},
                     "disabled",
                     5,
                     1},
        SequenceCase{"EraseWithAWrongPasswordErasesNothing",
                     locked("pw"),
                     {{Op::Prepare, "", false, kOk}, {Op::Erase, "px", false, kWrong}},
                     "locked",
                     5,
                     0},
        SequenceCase{"EraseUnitOnlyDirectlyAfterErasePrepare",
                     locked("pw"),
                     {{Op::Erase, "pw", false, AtaRefusal::NotPrepared},
                      {Op::Prepare, "", false, kOk},
                      {Op::Identify, "", false, kOk},
                      {Op::Erase, "pw", false, AtaRefusal::NotPrepared}},
                     "locked",
                     5,
                     0},
        SequenceCase{"EnhancedEraseNeedsSupport",
                     locked("pw"),
                     {{Op::Prepare, "", false, kOk},
                      {Op::EnhancedErase, "pw", false, AtaRefusal::Unsupported}},
                     "locked",
                     5,
                     0},
        SequenceCase{"FrozenRefusesEverySecurityCommandButFreeze",
                     frozenUnlocked("pw"),
                     {{Op::SetUser, "new", false, kFrozen},
                      {Op::Unlock, "pw", false, kFrozen},
                      {Op::Disable, "pw", false, kFrozen},
                      {Op::Prepare, "", false, kFrozen},
                      {Op::Erase, "pw", false, kFrozen},
                      {Op::Freeze, "", false, kOk}},
                     "frozen",
                     5,
                     0},
        SequenceCase{"LockedRefusesFreezeSetAndDisable",
                     locked("pw"),
                     {{Op::Freeze, "", false, kLocked},
                      {Op::SetUser, "new", false, kLocked},
                      {Op::Disable, "pw", false, kLocked}},
                     "locked",
                     5,
                     0},
        SequenceCase{"SettingAUserPasswordEnablesSecurityUnlocked",
                     securityState(false, false, false),
                     {{Op::SetUser, "pw", false, kOk}, {Op::PowerCycle, "", false, kOk}},
                     "locked",
                     5,
                     0},
        SequenceCase{"SettingTheMasterPasswordLeavesSecurityDisabled",
                     securityState(false, false, false),
                     {{Op::SetMaster, "m2", false, kOk},
                      {Op::Prepare, "", false, kOk},
                      {Op::Erase, "m2", true, kOk}},
                     "disabled",
                     5,
                     1},
        SequenceCase{"DisableNeedsTheRightPassword",
                     unlocked("pw"),
                     {{Op::Disable, "px", false, kWrong}, {Op::Disable, "pw", false, kOk}},
                     "disabled",
                     5,
                     0},
        SequenceCase{"MasterDisablesAtLevelHighOnly",
                     unlocked("pw"),
                     {{Op::SetUserMaximum, "pw", false, kOk},
                      {Op::Disable, "", true, kWrong},
                      {Op::SetUser, "pw", false, kOk},
                      {Op::Disable, "", true, kOk}},
                     "disabled",
                     5,
                     0},
        SequenceCase{"DisabledDriveAcceptsAnyUnlock",
                     securityState(false, false, false),
                     {{Op::Unlock, "anything", false, kOk}},
                     "disabled",
                     5,
                     0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AtaCommands, UnknownCommandsAndWrongDataPhasesAreAborted) {
    // The checks below use a locked drive with five attempts, so any unlock that reached the
    // password check would cost an attempt or unlock it.
    AtaDrive drive(AtaIdentity{}, locked("pw"));
    std::uint8_t count = 0;
    plat::SectorBlock block = plat::securityBlock(password("pw"));
    // 0x25 is handled here as a command the model does not implement.
    EXPECT_EQ(drive.execute(0x25, nullptr, 0, nullptr, 0, count).refusal, AtaRefusal::Unsupported);
    // Unlock with its block as data-in, and with no block at all.
    EXPECT_EQ(drive.execute(plat::kAtaSecurityUnlock, nullptr, 0, block.data(), 512, count).refusal,
              AtaRefusal::Unsupported);
    EXPECT_EQ(drive.execute(plat::kAtaSecurityUnlock, nullptr, 0, nullptr, 0, count).refusal,
              AtaRefusal::Unsupported);
    // Unlocks in the wrong data phase are refused before any password check, so the attempt count
    // and the lock stay as they were.
    EXPECT_EQ(drive.state().attemptsLeft, 5);
    EXPECT_TRUE(drive.state().locked);
    // A command that needs no data phase succeeds and sets count to 0xFF.
    EXPECT_TRUE(drive.execute(plat::kAtaCheckPowerMode, nullptr, 0, nullptr, 0, count).ok());
    EXPECT_EQ(count, 0xFF);
}

// Starts an erase by calling erasePrepare and beginEraseUnit directly, so the drive stays erasing
// until finishEraseUnit is called.
TEST(AtaCommands, EveryCommandWaitsOutAnEraseUnderWay) {
    AtaDrive drive(AtaIdentity{}, locked("pw"));
    ASSERT_TRUE(drive.erasePrepare().ok());
    ASSERT_TRUE(drive.beginEraseUnit(plat::securityBlock(password("pw"))).ok());
    std::uint8_t count = 0;
    plat::SectorBlock data{};
    // While the erase runs, even IDENTIFY is refused as Busy.
    EXPECT_EQ(drive.execute(plat::kAtaIdentifyDevice, nullptr, 0, data.data(), 512, count).refusal,
              AtaRefusal::Busy);
    // Finishing the erase counts it, leaves security disabled and lets commands through again.
    drive.finishEraseUnit();
    EXPECT_TRUE(drive.execute(plat::kAtaIdentifyDevice, nullptr, 0, data.data(), 512, count).ok());
    EXPECT_EQ(drive.state().erases, 1);
    EXPECT_EQ(drive.securityName(), "disabled");
}

}  // namespace
