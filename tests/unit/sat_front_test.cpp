// The SAT front of the emulated bridge: CDBs in, SCSI status, sense data and the drive's
// answer out, for both CDB sizes and both sense formats.
#include "emulator/sat_front.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using plat::DataDirection;
using plat::SenseFormat;

// Builds a drive whose security is enabled and locked with user password "pw". Only two bytes are
// copied, so the rest of the password keeps whatever the state defaults to. Each row gets its own
// copy, so an unlock in one row cannot leave the drive open for the next.
plat::AtaDrive lockedDrive() {
    plat::AtaSecurityState state;
    state.enabled = state.locked = true;
    std::memcpy(state.userPassword.data(), "pw", 2);
    return plat::AtaDrive(plat::AtaIdentity{}, state);
}

// ATA PASS-THROUGH(16) as hdparm builds it: protocol, flags byte, count, LBA low, command.
Bytes ata16(std::uint8_t protocol, std::uint8_t flags, std::uint8_t command, std::uint8_t count = 0,
            std::uint8_t lbaLow = 0) {
    // Starts from sixteen zero bytes, so every register the arguments do not set (features, the
    // high bytes, the other LBA bytes) goes out as zero.
    Bytes cdb(16, 0);
    cdb[0] = 0x85;
    // The protocol sits in bits 4:1 of byte 1. For example, protocol 5 becomes 0x0A and protocol 4
    // becomes 0x08, which leaves bit 0 (the 48-bit flag) clear.
    cdb[1] = std::uint8_t(protocol << 1);
    cdb[2] = flags;
    cdb[6] = count;
    cdb[8] = lbaLow;
    cdb[13] = 0x40;
    cdb[14] = command;
    return cdb;
}

// The twelve-byte form carries the same fields at other offsets: count at byte 4, LBA low at byte
// 5 and the command at byte 9. It has no room for high-order register bytes.
Bytes ata12(std::uint8_t protocol, std::uint8_t flags, std::uint8_t command, std::uint8_t count = 0,
            std::uint8_t lbaLow = 0) {
    Bytes cdb(12, 0);
    cdb[0] = 0xA1;
    cdb[1] = std::uint8_t(protocol << 1);
    cdb[2] = flags;
    cdb[4] = count;
    cdb[5] = lbaLow;
    cdb[8] = 0x40;
    cdb[9] = command;
    return cdb;
}

// Flags of byte 2: PIO out of one 512-byte block counted in COUNT; the same in; CK_COND.
constexpr std::uint8_t kBlockOut = 0x06, kBlockIn = 0x0E, kCheckCondition = 0x20;

// One row of the table: the bridge's settings, the CDB and direction sent, and the SCSI status,
// sense bytes and transferred count the front must answer with. An empty sense means no sense data
// is expected.
struct Exchange {
    const char* name;
    plat::SatSettings bridge;
    Bytes cdb;
    DataDirection direction;
    const char* password;  // the block sent with a data-out command
    // 0x00 is GOOD and 0x02 is CHECK CONDITION. Every row that expects sense data also expects
    // 0x02.
    std::uint8_t status;
    Bytes sense;
    std::size_t transferred;
};

// gtest uses this to print the row's name instead of dumping the struct's bytes when an
// expectation fails.
void PrintTo(const Exchange& c, std::ostream* os) {
    *os << c.name;
}

// Only the pass-through and sense-format fields are set. Every quirk flag keeps the default of
// SatSettings.
plat::SatSettings bridge(bool passes16, bool passes12, SenseFormat format) {
    plat::SatSettings settings;
    settings.passes16 = passes16;
    settings.passes12 = passes12;
    settings.senseFormat = format;
    return settings;
}

// Both stock bridges pass both CDB sizes and differ only in sense format. The same row can
// therefore be checked in descriptor and fixed form.
const plat::SatSettings kDescriptor = bridge(true, true, SenseFormat::Descriptor);
const plat::SatSettings kFixed = bridge(true, true, SenseFormat::Fixed);

// ATA status return with ABORTED COMMAND for a refused unlock (error 0x04, status 0x51, count 1,
// device 0x40), and with RECOVERED ERROR for a good non-data command with CK_COND.
const Bytes kAbortDescriptor = {0x72, 0x0B, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0,
                                0x04, 0,    0x01, 0,    0, 0, 0, 0,  0,    0x40, 0x51};
// The fixed-format counterpart of kAbortDescriptor carries the same error, status, device and
// count values, packed into the fixed layout instead of a descriptor.
const Bytes kAbortFixed = {0x70, 0, 0x0B, 0x04, 0x51, 0x40, 0x01, 10, 0,
                           0,    0, 0,    0x00, 0x1D, 0,    0,    0,  0};
const Bytes kRecoveredDescriptor = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0,
                                    0x00, 0,    0x00, 0,    0, 0, 0, 0,  0,    0x40, 0x50};
const Bytes kRecoveredFixed = {0x70, 0, 0x01, 0x00, 0x50, 0x40, 0x00, 10, 0,
                               0,    0, 0,    0x00, 0x1D, 0,    0,    0,  0};
// This is answered when the bridge does not pass the opcode or the opcode is not a pass-through at
// all. It differs from kInvalidFieldDescriptor only in byte 2.
const Bytes kInvalidOpcodeDescriptor = {0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0};
const Bytes kInvalidOpcodeFixed = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0};
const Bytes kInvalidFieldDescriptor = {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0};

// Has no fixture state. All four instantiations below run the single test body with their own
// rows.
class SatExchange : public testing::TestWithParam<Exchange> {};

TEST_P(SatExchange, AnswersLikeABridge) {
    const Exchange& c = GetParam();
    plat::AtaDrive drive = lockedDrive();
    // The buffer is always 512 bytes and is passed whole even for non-data rows. Rows expecting 0
    // transferred therefore show that the front reports what it moved, not the buffer size.
    Bytes data(512, 0);
    if (c.direction == DataDirection::ToDevice) {
        // Pads the row's password with zeros into a password block and wraps it into a sector with
        // securityBlock. "px" thus differs from the stored "pw" only in its second byte.
        plat::PasswordBlock pw{};
        std::memcpy(pw.data(), c.password, std::strlen(c.password));
        plat::SectorBlock block = plat::securityBlock(pw);
        std::memcpy(data.data(), block.data(), block.size());
    }
    // Passes the CDB's own length, so one call covers both the 12- and 16-byte forms.
    plat::ScsiReply reply = plat::executeSat(c.bridge, drive, c.cdb.data(), c.cdb.size(),
                                             c.direction, data.data(), data.size());
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.sense, c.sense);
    EXPECT_EQ(reply.transferred, c.transferred);
}

// The stock bridges: right and wrong unlocks in both sizes and formats, CK_COND on success, and
// each way a CDB can be refused before it reaches the drive.
INSTANTIATE_TEST_SUITE_P(
    Table, SatExchange,
    testing::Values(
        Exchange{"RightUnlock16Good",
                 kDescriptor,
                 ata16(5, kBlockOut, 0xF2, 1),
                 DataDirection::ToDevice,
                 "pw",
                 0x00,
                 {},
                 512},
        Exchange{"RightUnlock12Good",
                 kDescriptor,
                 ata12(5, kBlockOut, 0xF2, 1),
                 DataDirection::ToDevice,
                 "pw",
                 0x00,
                 {},
                 512},
        Exchange{"WrongUnlock16Descriptor", kDescriptor, ata16(5, kBlockOut, 0xF2, 1),
                 DataDirection::ToDevice, "px", 0x02, kAbortDescriptor, 512},
        Exchange{"WrongUnlock12Descriptor", kDescriptor, ata12(5, kBlockOut, 0xF2, 1),
                 DataDirection::ToDevice, "px", 0x02, kAbortDescriptor, 512},
        Exchange{"WrongUnlock16Fixed", kFixed, ata16(5, kBlockOut, 0xF2, 1),
                 DataDirection::ToDevice, "px", 0x02, kAbortFixed, 512},
        Exchange{"WrongUnlock12Fixed", kFixed, ata12(5, kBlockOut, 0xF2, 1),
                 DataDirection::ToDevice, "px", 0x02, kAbortFixed, 512},
        Exchange{"CheckConditionOnSuccessDescriptor", kDescriptor, ata16(3, kCheckCondition, 0xF3),
                 DataDirection::None, "", 0x02, kRecoveredDescriptor, 0},
        Exchange{"CheckConditionOnSuccessFixed", kFixed, ata12(3, kCheckCondition, 0xF3),
                 DataDirection::None, "", 0x02, kRecoveredFixed, 0},
        Exchange{"IdentifyIn",
                 kDescriptor,
                 ata16(4, kBlockIn, 0xEC, 1),
                 DataDirection::FromDevice,
                 "",
                 0x00,
                 {},
                 512},
        Exchange{"Ata16NotPassedDescriptor", bridge(false, true, SenseFormat::Descriptor),
                 ata16(4, kBlockIn, 0xEC, 1), DataDirection::FromDevice, "", 0x02,
                 kInvalidOpcodeDescriptor, 0},
        Exchange{"Ata12NotPassedFixed", bridge(true, false, SenseFormat::Fixed),
                 ata12(4, kBlockIn, 0xEC, 1), DataDirection::FromDevice, "", 0x02,
                 kInvalidOpcodeFixed, 0},
        Exchange{"OtherOpcode", kDescriptor, Bytes{0x12, 0, 0, 0, 36, 0}, DataDirection::FromDevice,
                 "", 0x02, kInvalidOpcodeDescriptor, 0},
        Exchange{"DataDirectionAgainstTheProtocol", kDescriptor, ata16(4, kBlockIn, 0xEC, 1),
                 DataDirection::ToDevice, "", 0x02, kInvalidFieldDescriptor, 0},
        Exchange{"NonDataWithATransferLength", kDescriptor, ata16(3, 0x02, 0xF3, 1),
                 DataDirection::None, "", 0x02, kInvalidFieldDescriptor, 0},
        Exchange{"UnknownAtaCommandAborted", kDescriptor, ata16(3, 0, 0x25), DataDirection::None,
                 "", 0x02, Bytes{0x72, 0x0B, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0,
                                 0x04, 0,    0,    0,    0, 0, 0, 0,  0,    0x40, 0x51},
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts from a bridge that passes both sizes and then applies one setter. The setter is a plain
// function pointer, which is why the lambda at the last HidesErrors row captures nothing.
plat::SatSettings quirk(void (*set)(plat::SatSettings&), SenseFormat format) {
    plat::SatSettings settings = bridge(true, true, format);
    set(settings);
    return settings;
}

// A bridge that never returns the registers: refusals without the status return, CK_COND lost.
void noRegisters(plat::SatSettings& s) {
    // These rows expect sense without the descriptor or register bytes. A good command with
    // CK_COND comes back GOOD with no sense.
    s.returnsRegisters = false;
}
// Same sense key as kAbortDescriptor, but byte 3 and the additional length are zero, so no
// descriptor follows.
const Bytes kAbortPlainDescriptor = {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 0};
const Bytes kAbortPlainFixed = {0x70, 0, 0x0B, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    ReturnsNoRegisters, SatExchange,
    testing::Values(Exchange{"WrongUnlockDescriptor", quirk(noRegisters, SenseFormat::Descriptor),
                             ata16(5, kBlockOut, 0xF2, 1), DataDirection::ToDevice, "px", 0x02,
                             kAbortPlainDescriptor, 512},
                    Exchange{"WrongUnlockFixed", quirk(noRegisters, SenseFormat::Fixed),
                             ata12(5, kBlockOut, 0xF2, 1), DataDirection::ToDevice, "px", 0x02,
                             kAbortPlainFixed, 512},
                    Exchange{"CheckConditionOnSuccessIsGood",
                             quirk(noRegisters, SenseFormat::Descriptor),
                             ata16(5, kBlockOut | kCheckCondition, 0xF2, 1),
                             DataDirection::ToDevice, "pw", 0x00, Bytes{}, 512}),
    [](const auto& info) { return std::string(info.param.name); });

// A bridge that announces the registers on CK_COND and leaves them out; refusals keep them.
void announcesOnly(plat::SatSettings& s) {
    // These rows expect only successful CK_COND answers to drop the registers. A refused unlock
    // still returns the full kAbortDescriptor.
    s.successWithoutRegisters = true;
}
// Keeps byte 3 of kRecoveredDescriptor but has an additional length of 0, so the sense announces a
// status return that is not there.
const Bytes kRecoveredPlainDescriptor = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0};
const Bytes kRecoveredPlainFixed = {0x70, 0, 0x01, 0,    0,    0, 0, 10, 0,
                                    0,    0, 0,    0x00, 0x1D, 0, 0, 0,  0};

INSTANTIATE_TEST_SUITE_P(
    SuccessWithoutRegisters, SatExchange,
    testing::Values(
        Exchange{"CheckConditionDescriptor", quirk(announcesOnly, SenseFormat::Descriptor),
                 ata16(5, kBlockOut | kCheckCondition, 0xF2, 1), DataDirection::ToDevice, "pw",
                 0x02, kRecoveredPlainDescriptor, 512},
        Exchange{"CheckConditionFixed", quirk(announcesOnly, SenseFormat::Fixed),
                 ata12(3, kCheckCondition, 0xF3), DataDirection::None, "", 0x02,
                 kRecoveredPlainFixed, 0},
        Exchange{"WithoutCheckConditionGood", quirk(announcesOnly, SenseFormat::Descriptor),
                 ata16(5, kBlockOut, 0xF2, 1), DataDirection::ToDevice, "pw", 0x00, Bytes{}, 512},
        Exchange{"WrongUnlockKeepsTheRegisters", quirk(announcesOnly, SenseFormat::Descriptor),
                 ata16(5, kBlockOut | kCheckCondition, 0xF2, 1), DataDirection::ToDevice, "px",
                 0x02, kAbortDescriptor, 512}),
    [](const auto& info) { return std::string(info.param.name); });

// A bridge that answers GOOD whatever the drive did.
void hidesErrors(plat::SatSettings& s) {
    // Rows show a refused unlock and a CK_COND success both answered GOOD with empty sense.
    s.hidesErrors = true;
}

INSTANTIATE_TEST_SUITE_P(
    HidesErrors, SatExchange,
    testing::Values(Exchange{"WrongUnlock", quirk(hidesErrors, SenseFormat::Descriptor),
                             ata16(5, kBlockOut | kCheckCondition, 0xF2, 1),
                             DataDirection::ToDevice, "px", 0x00, Bytes{}, 512},
                    Exchange{"CheckConditionOnSuccess", quirk(hidesErrors, SenseFormat::Fixed),
                             ata12(3, kCheckCondition, 0xF3), DataDirection::None, "", 0x00,
                             Bytes{}, 0},
                    Exchange{"OpcodeNotPassedStillRefused",
                             quirk(
                                 [](plat::SatSettings& s) {
                                     // Hiding errors does not cover a refused opcode. This row
                                     // still expects CHECK CONDITION with the invalid-opcode
                                     // sense, because the CDB never reaches the drive.
                                     s.hidesErrors = true;
                                     s.passes16 = false;
                                 },
                                 SenseFormat::Descriptor),
                             ata16(4, kBlockIn, 0xEC, 1), DataDirection::FromDevice, "", 0x02,
                             kInvalidOpcodeDescriptor, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the same command through both CDB sizes and checks the data as well as the status.
TEST(SatFront, IdentifyDataArrivesWholeThroughBothSizes) {
    for (const Bytes& cdb : {ata16(4, kBlockIn, 0xEC, 1), ata12(4, kBlockIn, 0xEC, 1)}) {
        plat::AtaDrive drive = lockedDrive();
        // Filled with 0xEE so any byte the front fails to write breaks the comparison with the
        // drive's identify data.
        Bytes data(512, 0xEE);
        plat::ScsiReply reply = plat::executeSat(kDescriptor, drive, cdb.data(), cdb.size(),
                                                 DataDirection::FromDevice, data.data(), 512);
        plat::SectorBlock expected = drive.identifyData();
        EXPECT_EQ(reply.status, 0x00);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin()))
            << "cdb size " << cdb.size();
    }
}

TEST(SatFront, DecodesEveryRegisterOfA48BitCommand) {
    // Every register byte is distinct, so a byte read from the wrong offset shows up. The LBA
    // bytes interleave: 0xA4, 0xA5, 0xA6 at the odd offsets 7, 9, 11 and 0xA1, 0xA2, 0xA3 at 8,
    // 10, 12 decode to 0xA6A5A4A3A2A1.
    const Bytes cdb = {0x85, 0x09, 0x2E, 0xF1, 0xF2, 0xC1, 0xC2, 0xA4,
                       0xA1, 0xA5, 0xA2, 0xA6, 0xA3, 0xE0, 0x25, 0x00};
    plat::AtaPassThrough command;
    // The buffer length equals count times 512, so the data-in length agrees with the
    // one-block-per-count flags in 0x2E.
    auto refused = plat::decodeSatCommand(kDescriptor, cdb.data(), cdb.size(),
                                          DataDirection::FromDevice, 0xC1C2u * 512, command);
    // An empty optional means the CDB was accepted and command was filled.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(command.protocol, 4);  // bits 4:1 of 0x09: PIO data-in
    // Bit 0 of 0x09 sets extend, while bits 4:1 give the protocol.
    EXPECT_TRUE(command.extend);
    EXPECT_TRUE(command.checkCondition);
    EXPECT_TRUE(command.fromDevice);
    // Features and count each join two bytes high-order first: 0xF1 and 0xF2 at offsets 3 and 4,
    // 0xC1 and 0xC2 at 5 and 6.
    EXPECT_EQ(command.features, 0xF1F2);
    EXPECT_EQ(command.count, 0xC1C2);
    EXPECT_EQ(command.lba, 0xA6A5A4A3A2A1ull);
    EXPECT_EQ(command.device, 0xE0);
    EXPECT_EQ(command.command, 0x25);
    EXPECT_EQ(command.transferBytes, 0xC1C2u * 512);
}

// Calls satReply directly with made-up result registers and no drive, to pin the byte layout of
// both sense formats.
TEST(SatFront, StatusReturnCarriesTheHighRegistersOfA48BitCommand) {
    plat::AtaPassThrough command;
    command.extend = true;
    command.checkCondition = true;
    plat::AtaResultRegisters registers;
    registers.error = 0;
    registers.status = 0x50;
    registers.count = 0x1234;
    registers.lba = 0x0A0B0C0D0E0Full;
    registers.device = 0xE0;
    registers.extend = true;
    // The last argument is the transferred count. Here it is 0, since no data moved.
    plat::ScsiReply descriptor = plat::satReply(kDescriptor, command, registers, 0);
    // Byte 10 becomes 0x01 because the registers are extended. Count 0x1234 lands at bytes 12 and
    // 13. The LBA goes out as pairs of high then low byte: 0x0C 0x0F, 0x0B 0x0E, 0x0A 0x0D.
    EXPECT_EQ(descriptor.sense,
              (Bytes{0x72, 0x01, 0x00, 0x1D, 0,    0,    0,    14,   0x09, 0x0C, 0x01,
                     0x00, 0x12, 0x34, 0x0C, 0x0F, 0x0B, 0x0E, 0x0A, 0x0D, 0xE0, 0x50}));
    plat::ScsiReply fixed = plat::satReply(kFixed, command, registers, 0);
    // The fixed form keeps only low-order bytes: count 0x34 at byte 6 and the LBA's low three
    // bytes 0x0F, 0x0E, 0x0D at bytes 9 to 11. Status 0x50 goes at byte 4.
    EXPECT_EQ(fixed.sense, (Bytes{0x70, 0, 0x01, 0x00, 0x50, 0xE0, 0x34, 10, 0xE0, 0x0F, 0x0E, 0x0D,
                                  0x00, 0x1D, 0, 0, 0, 0}));
}

}  // namespace
