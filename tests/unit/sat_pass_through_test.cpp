// The ATA PASS-THROUGH command blocks on the wire (16 and 12 bytes) for every command the SAT
// driver sends, the security data block, the fallback from 16 to 12 bytes and the timeouts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sat/ata_security.h"
#include "support/fake_sat_host.h"

namespace {

using namespace plat::sat;
using zt::test::FakeDrive;
using zt::test::FakeSatHost;
using Bytes = std::vector<std::uint8_t>;

// Sends one command over a fresh descriptor of the fake drive.
using Send = std::function<Outcome(FakeSatHost&, int fd, PassThrough&)>;

// Sends a data-out security command carrying a zeroed kSectorBytes block, always with
// kCommandTimeoutMs, for tests that check only the command block or the fallback and need no real
// password.
Outcome sendSecurity(FakeSatHost& host, int fd, PassThrough& p, AtaCommand command) {
    std::uint8_t block[kSectorBytes] = {};
    return securityCommand(host, fd, p, command, block, kCommandTimeoutMs);
}

// One expected wire command: the sender to run, the pass-through size to start with, the exact
// command block bytes, the SG_IO transfer direction and the byte count.
struct CdbCase {
    std::string name;
    Send send;
    PassThroughSize size;
    Bytes cdb;
    int direction;
    std::uint32_t length;
};
// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const CdbCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandBlocks : public testing::TestWithParam<CdbCase> {};

// Runs one sender on a fresh fake drive and compares what reached the host with the case. The size
// check of one also shows that no fallback or extra command, such as an IDENTIFY, went out.
TEST_P(CommandBlocks, AreLaidOutAsSatDefines) {
    const CdbCase& c = GetParam();
    FakeSatHost host;
    host.drives.push_back(FakeDrive{.path = "/dev/fake0"});
    int fd = host.open("/dev/fake0", 0);
    // Constructed with the case's size so the 16- or 12-byte form is used from the first command.
    PassThrough passThrough(c.size);
    c.send(host, fd, passThrough);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].cdb, c.cdb);
    EXPECT_EQ(host.sent[0].direction, c.direction);
    EXPECT_EQ(host.sent[0].length, c.length);
    // Every case expects kCommandTimeoutMs, erase unit included, because the senders here pass
    // that timeout themselves; the erase estimate is tested separately below.
    EXPECT_EQ(host.sent[0].timeoutMs, kCommandTimeoutMs);
}

// IDENTIFY reads into an uninitialised buffer that identifyDevice fills; the outcome is ignored
// because only the sent block is checked.
Send identify = [](FakeSatHost& host, int fd, PassThrough& p) {
    std::uint16_t words[plat::kIdentifyWords];
    return identifyDevice(host, fd, p, words);
};
// Makes a sender for a data-out security command; the command is captured by value so each
// instantiated case keeps its own.
Send security(AtaCommand command) {
    return [command](FakeSatHost& host, int fd, PassThrough& p) {
        return sendSecurity(host, fd, p, command);
    };
}
// Erase prepare goes with a null block, so there is no data phase: the expectations are
// SG_DXFER_NONE and a length of 0.
Send erasePrepare = [](FakeSatHost& host, int fd, PassThrough& p) {
    return securityCommand(host, fd, p, AtaCommand::SecurityErasePrepare, nullptr,
                           kCommandTimeoutMs);
};

// Data-out with CK_COND: byte 2 = 0x26; data-in without: 0x0e; non-data with CK_COND: 0x20.
Bytes out16(std::uint8_t command) {
    // In the 16-byte block (opcode 0x85) the sector count 1 is byte 6 and the ATA command is byte
    // 14; byte 1 is 0x0a here, 0x08 for IDENTIFY's data-in and 0x06 for non-data.
    return {0x85, 0x0a, 0x26, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xa0, command, 0};
}
// The 12-byte form (opcode 0xa1) holds the same values packed closer: sector count at byte 4,
// command at byte 9.
Bytes out12(std::uint8_t command) {
    return {0xa1, 0x0a, 0x26, 0, 1, 0, 0, 0, 0xa0, command, 0, 0};
}

// Each command in both sizes: IDENTIFY (0xec) reads 512 bytes, erase prepare (0xf3) moves none,
// and the other four security commands (0xf1, 0xf2, 0xf4, 0xf6) write one 512-byte block laid out
// by out16 or out12.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, CommandBlocks,
    testing::Values(CdbCase{"Identify16",
                            identify,
                            PassThroughSize::Sixteen,
                            {0x85, 0x08, 0x0e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xa0, 0xec, 0},
                            SG_DXFER_FROM_DEV,
                            512},
                    CdbCase{"Identify12",
                            identify,
                            PassThroughSize::Twelve,
                            {0xa1, 0x08, 0x0e, 0, 1, 0, 0, 0, 0xa0, 0xec, 0, 0},
                            SG_DXFER_FROM_DEV,
                            512},
                    CdbCase{"SetPassword16", security(AtaCommand::SecuritySetPassword),
                            PassThroughSize::Sixteen, out16(0xf1), SG_DXFER_TO_DEV, 512},
                    CdbCase{"SetPassword12", security(AtaCommand::SecuritySetPassword),
                            PassThroughSize::Twelve, out12(0xf1), SG_DXFER_TO_DEV, 512},
                    CdbCase{"Unlock16", security(AtaCommand::SecurityUnlock),
                            PassThroughSize::Sixteen, out16(0xf2), SG_DXFER_TO_DEV, 512},
                    CdbCase{"Unlock12", security(AtaCommand::SecurityUnlock),
                            PassThroughSize::Twelve, out12(0xf2), SG_DXFER_TO_DEV, 512},
                    CdbCase{"ErasePrepare16",
                            erasePrepare,
                            PassThroughSize::Sixteen,
                            {0x85, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xa0, 0xf3, 0},
                            SG_DXFER_NONE,
                            0},
                    CdbCase{"ErasePrepare12",
                            erasePrepare,
                            PassThroughSize::Twelve,
                            {0xa1, 0x06, 0x20, 0, 0, 0, 0, 0, 0xa0, 0xf3, 0, 0},
                            SG_DXFER_NONE,
                            0},
                    CdbCase{"EraseUnit16", security(AtaCommand::SecurityEraseUnit),
                            PassThroughSize::Sixteen, out16(0xf4), SG_DXFER_TO_DEV, 512},
                    CdbCase{"EraseUnit12", security(AtaCommand::SecurityEraseUnit),
                            PassThroughSize::Twelve, out12(0xf4), SG_DXFER_TO_DEV, 512},
                    CdbCase{"DisablePassword16", security(AtaCommand::SecurityDisablePassword),
                            PassThroughSize::Sixteen, out16(0xf6), SG_DXFER_TO_DEV, 512},
                    CdbCase{"DisablePassword12", security(AtaCommand::SecurityDisablePassword),
                            PassThroughSize::Twelve, out12(0xf6), SG_DXFER_TO_DEV, 512}),
    [](const testing::TestParamInfo<CdbCase>& info) { return info.param.name; });

// Expected bytes of the block's word 0 and word 17 for one set of fields, each split into low and
// high byte as they lie in memory.
struct BlockCase {
    std::string name;
    SecurityBlockFields fields;
    std::uint8_t word0Low, word0High, word17Low, word17High;
};
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class SecurityBlock : public testing::TestWithParam<BlockCase> {};

// The block starts filled with 0xcc so any byte fillSecurityBlock leaves unwritten shows up. The
// expectation is zero everywhere except word 0, the 32 password bytes at offsets 2 to 33, and word
// 17 at 34 and 35.
TEST_P(SecurityBlock, CarriesThePasswordAsGivenAndTheControlWord) {
    const BlockCase& c = GetParam();
    std::uint8_t password[32];
    for (int i = 0; i < 32; ++i) password[i] = std::uint8_t(0xe0 + i);  // not text: as given
    std::uint8_t block[kSectorBytes];
    std::memset(block, 0xcc, sizeof block);
    fillSecurityBlock(block, password, c.fields);
    Bytes expected(kSectorBytes, 0);
    expected[0] = c.word0Low;
    expected[1] = c.word0High;
    // Password bytes 0xe0 to 0xff are compared unswapped and untrimmed, so neither byte-swapping
    // of ATA string words nor text handling may touch them.
    for (int i = 0; i < 32; ++i) expected[2 + i] = std::uint8_t(0xe0 + i);
    expected[34] = c.word17Low;
    expected[35] = c.word17High;
    EXPECT_EQ(Bytes(block, block + kSectorBytes), expected);
}

// Worked values: master sets 0x01 in word 0's low byte and enhanced erase adds 0x02 (giving 0x03);
// maximum level sets the high byte to 0x01; identifier 0xfffe lands as 0xfe then 0xff; default
// fields give an all-zero word 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, SecurityBlock,
    testing::Values(
        BlockCase{"UserHigh", {}, 0x00, 0x00, 0, 0},
        BlockCase{"Master", {.master = true}, 0x01, 0x00, 0, 0},
        BlockCase{"MasterEnhancedErase", {.master = true, .enhancedErase = true}, 0x03, 0x00, 0, 0},
        BlockCase{"UserMaximum", {.maximumLevel = true}, 0x00, 0x01, 0, 0},
        BlockCase{"MasterIdentifier",
                  {.master = true, .masterPasswordIdentifier = 0xfffe},
                  0x01,
                  0x00,
                  0xfe,
                  0xff}),
    [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

// Which blocks a bridge takes, what goes out for two commands in a row, and what is kept.
struct FallbackCase {
    // Fields: whether the bridge passes each size, the opcodes expected for each of two
    // consecutive unlocks, the verdict both give, and the size PassThrough holds afterwards.
    std::string name;
    bool takes16, takes12;
    Bytes firstOpcodes, secondOpcodes;
    Verdict verdict;
    PassThroughSize kept;
};
void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

class Fallback : public testing::TestWithParam<FallbackCase> {};

// Two unlocks on one PassThrough show that the size found by the first is reused by the second
// instead of probing again.
TEST_P(Fallback, IsTriedOnceAndRemembered) {
    const FallbackCase& c = GetParam();
    FakeSatHost host;
    host.drives.push_back(
        FakeDrive{.path = "/dev/fake0", .bridge = {.passes16 = c.takes16, .passes12 = c.takes12}});
    int fd = host.open("/dev/fake0", 0);
    // Default-constructed, so the size is not yet known; every case below expects 0x85 as the
    // first block tried.
    PassThrough passThrough;
    // Collects byte 0 of each recorded command block, then clears the record so the second call's
    // list starts empty.
    auto opcodes = [&] {
        Bytes sent;
        for (const auto& s : host.sent) sent.push_back(s.cdb[0]);
        host.sent.clear();
        return sent;
    };
    EXPECT_EQ(sendSecurity(host, fd, passThrough, AtaCommand::SecurityUnlock).verdict, c.verdict);
    EXPECT_EQ(opcodes(), c.firstOpcodes);
    EXPECT_EQ(sendSecurity(host, fd, passThrough, AtaCommand::SecurityUnlock).verdict, c.verdict);
    EXPECT_EQ(opcodes(), c.secondOpcodes);
    EXPECT_EQ(passThrough.size(), c.kept);
}

// Worked: a 12-only bridge sees 0x85 then 0xa1 on the first unlock and only 0xa1 on the second. A
// bridge taking neither sees both once and then nothing, with NoPassThrough both times and None
// kept.
INSTANTIATE_TEST_SUITE_P(
    Bridges, Fallback,
    testing::Values(
        FallbackCase{
            "Takes16", true, true, {0x85}, {0x85}, Verdict::Success, PassThroughSize::Sixteen},
        FallbackCase{"Takes12Only",
                     false,
                     true,
                     {0x85, 0xa1},
                     {0xa1},
                     Verdict::Success,
                     PassThroughSize::Twelve},
        FallbackCase{"TakesNeither",
                     false,
                     false,
                     {0x85, 0xa1},
                     {},
                     Verdict::NoPassThrough,
                     PassThroughSize::None}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

// Word 89 of the IDENTIFY data and the timeout eraseTimeoutMs must give for it.
struct TimeoutCase {
    std::string name;
    std::uint16_t word89;
    std::uint32_t expectedMs;
};
void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class EraseTimeout : public testing::TestWithParam<TimeoutCase> {};

TEST_P(EraseTimeout, IsTwiceTheEstimateWithAMarginOrTheLongLimit) {
    EXPECT_EQ(eraseTimeoutMs(GetParam().word89), GetParam().expectedMs);
}

constexpr std::uint32_t kMinute = 60'000;
// Worked: 0x0001 is one 2-minute unit, so 2 × 2 min + 10 min = 14 min; 0x001e is 30 units (60
// min), giving 130 min. With bit 15 set, 0x8001 also means 2 min, and 0x8100 means 256 units (512
// min), giving 1034 min. Zero, a zero low byte in the old form and 0x00ff fall back to 24 hours;
// 0xffff gives 0xffffffff ms.
INSTANTIATE_TEST_SUITE_P(
    Estimates, EraseTimeout,
    testing::Values(TimeoutCase{"NoneReported", 0x0000, 24 * 60 * kMinute},
                    TimeoutCase{"OldFormatZeroLowByte", 0x0100, 24 * 60 * kMinute},
                    TimeoutCase{"OldFormatTwoMinutes", 0x0001, 2 * 2 * kMinute + 10 * kMinute},
                    TimeoutCase{"OldFormatThirtyUnits", 0x001e, 2 * 60 * kMinute + 10 * kMinute},
                    TimeoutCase{"ExtendedFormatTwoMinutes", 0x8001, 2 * 2 * kMinute + 10 * kMinute},
                    TimeoutCase{"ExtendedFormatBeyondOldRange", 0x8100,
                                2 * 512 * kMinute + 10 * kMinute},
                    TimeoutCase{"OldFormatSaturated", 0x00ff, 24 * 60 * kMinute},
                    TimeoutCase{"ExtendedFormatSaturated", 0xffff, 0xffffffffu}),
    [](const testing::TestParamInfo<TimeoutCase>& info) { return info.param.name; });

}  // namespace

namespace {

// IDENTIFY DEVICE data is taken only when it is whole and intact.
struct IdentifyCase {
    // fill writes into a buffer the answer hook has already zeroed; resid is the count of bytes
    // the bridge reports as not transferred.
    std::string name;
    std::function<void(std::uint8_t*)> fill;  // the 512 bytes the bridge delivers
    int resid;
    Verdict verdict;
};

void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.name;
}

// Gives the buffer the 0xa5 signature in byte 510 and a checksum in byte 511 so all 512 bytes sum
// to 0 mod 256; byte 0 = 0x40 keeps the data from being all zero. Worked: 0x40 + 0xa5 = 0xe5, so
// byte 511 = 0x1b and the sum is 0x100.
void withChecksum(std::uint8_t* data) {
    data[0] = 0x40;
    data[510] = 0xa5;
    std::uint8_t sum = 0;
    for (int i = 0; i < 511; ++i) sum = std::uint8_t(sum + data[i]);
    data[511] = std::uint8_t(-sum);
}

class IdentifyData : public testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyData, IsTakenOnlyWhole) {
    FakeSatHost host;
    host.drives.push_back(FakeDrive{.path = "/dev/fake0"});
    // The hook stands in for the bridge's reply: it writes the case's bytes and resid and reports
    // no error and no sense data, so only the delivered data decides the verdict.
    host.answer = [&](const zt::test::SentCommand&, sg_io_hdr_t* io) {
        auto* data = static_cast<std::uint8_t*>(io->dxferp);
        std::memset(data, 0, 512);
        GetParam().fill(data);
        io->status = 0;
        io->host_status = 0;
        io->driver_status = 0;
        io->sb_len_wr = 0;
        io->resid = GetParam().resid;
        return true;
    };
    int fd = host.open("/dev/fake0", 0);
    PassThrough passThrough;
    std::uint16_t words[plat::kIdentifyWords];
    EXPECT_EQ(identifyDevice(host, fd, passThrough, words).verdict, GetParam().verdict);
}

// Worked: without the 0xa5 signature the checksum is not enforced, so data with only byte 0 set is
// taken. A resid of 256 (half the block missing), all-zero data, or one flipped bit at byte 256
// under a valid signature are all refused.
INSTANTIATE_TEST_SUITE_P(
    Deliveries, IdentifyData,
    testing::Values(IdentifyCase{"Whole", withChecksum, 0, Verdict::Success},
                    IdentifyCase{"WithoutSignature", [](std::uint8_t* d) { d[0] = 0x40; }, 0,
                                 Verdict::Success},
                    IdentifyCase{"Short", withChecksum, 256, Verdict::Failed},
                    IdentifyCase{"AllZero", [](std::uint8_t*) {}, 0, Verdict::Failed},
                    IdentifyCase{"BadChecksum",
                                 [](std::uint8_t* d) {
                                     withChecksum(d);
                                     d[256] ^= 0x01;
                                 },
                                 0, Verdict::Failed}),
    [](const testing::TestParamInfo<IdentifyCase>& info) { return info.param.name; });

}  // namespace
