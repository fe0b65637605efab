// The emulated USB drive's SCSI target over a described disk, its state file and a small data
// file: what a host gets back for each command, the sense REQUEST SENSE gives in each format,
// the drive's lock and erase as the media sees them, and the description fields of the USB
// drive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "emulator/disk_file.h"
#include "emulator/scsi_target.h"
#include "sat/sat_sense.h"
#include "support/run_utility.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using nlohmann::json;
using plat::DataDirection;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes padded(const std::string& s, std::size_t width) {
    Bytes b = text(s.substr(0, width));
    b.resize(width, ' ');
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes inquiry(bool vitalData, std::uint8_t page, std::uint16_t allocation = 255) {
    return {0x12,
            std::uint8_t(vitalData ? 1 : 0),
            page,
            std::uint8_t(allocation >> 8),
            std::uint8_t(allocation),
            0};
}

Bytes rw10(std::uint8_t op, std::uint32_t lba, std::uint16_t blocks) {
    return {op,
            0,
            std::uint8_t(lba >> 24),
            std::uint8_t(lba >> 16),
            std::uint8_t(lba >> 8),
            std::uint8_t(lba),
            0,
            std::uint8_t(blocks >> 8),
            std::uint8_t(blocks),
            0};
}

Bytes rw16(std::uint8_t op, std::uint64_t lba, std::uint32_t blocks) {
    Bytes cdb(16, 0);
    cdb[0] = op;
    for (int i = 0; i < 8; ++i) cdb[std::size_t(2 + i)] = std::uint8_t(lba >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i) cdb[std::size_t(10 + i)] = std::uint8_t(blocks >> (24 - 8 * i));
    return cdb;
}

constexpr std::uint8_t kRead10 = 0x28, kWrite10 = 0x2A, kRead16 = 0x88, kWrite16 = 0x8A;

// ATA PASS-THROUGH(16): protocol, byte 2 flags, command, count.
Bytes ata16(std::uint8_t protocol, std::uint8_t flags, std::uint8_t command,
            std::uint8_t count = 0) {
    Bytes cdb(16, 0);
    cdb[0] = 0x85;
    cdb[1] = std::uint8_t(protocol << 1);
    cdb[2] = flags;
    cdb[6] = count;
    cdb[13] = 0x40;
    cdb[14] = command;
    return cdb;
}

// PIO data-out of one block counted in COUNT; PIO data-in of one block; CK_COND.
constexpr std::uint8_t kBlockOut = 0x06, kBlockIn = 0x0E, kCheckCondition = 0x20;

Bytes securityBlock(const std::string& password) {
    plat::PasswordBlock pw{};
    std::memcpy(pw.data(), password.data(), password.size());
    plat::SectorBlock block = plat::securityBlock(pw);
    return Bytes(block.begin(), block.end());
}

const Bytes kUnlockCdb = ata16(5, kBlockOut, 0xF2, 1);

struct Reply {
    std::uint8_t status = 0;
    Bytes data;  // what came back, for a command that returns data
};

class UsbScsiTarget : public testing::Test {
  protected:
    // The disk of fields (path and state file filled in), its sectors in the data file.
    void describe(json fields, plat::emu::SleepUntil sleep = plat::emu::sleepUntilTime) {
        fields["path"] = "/dev/zt-emulated/disk0";
        fields["stateFile"] = dir_.file("state.json");
        disks_ = plat::emu::parseDisks(json{{"disks", {fields}}}.dump(), "disks.json");
        target_ = std::make_unique<plat::emu::ScsiTarget>(disks_[0], dataFile(), sleep);
    }
    std::string dataFile() const { return dir_.file("data"); }

    // The command as a host that agrees with its data phase sends it.
    Reply run(const Bytes& cdb, const Bytes& out = {}) {
        const plat::emu::DataIntent intent = target_->intent(cdb.data(), cdb.size());
        Bytes data(intent.length, 0);
        if (intent.direction == DataDirection::ToDevice)
            std::copy(out.begin(), out.begin() + std::ptrdiff_t(std::min(out.size(), data.size())),
                      data.begin());
        const plat::emu::CommandResult result =
            target_->execute(cdb.data(), cdb.size(), data.data(), data.size());
        Reply reply;
        reply.status = result.status;
        if (intent.direction == DataDirection::FromDevice)
            reply.data.assign(data.begin(), data.begin() + std::ptrdiff_t(result.transferred));
        return reply;
    }

    Bytes requestSense(bool descriptor) {
        Reply reply = run({0x03, std::uint8_t(descriptor ? 1 : 0), 0, 0, 252, 0});
        EXPECT_EQ(reply.status, plat::kScsiStatusGood);
        return reply.data;
    }

    // The sense key and additional sense code of the last command, as the driver reads them.
    std::tuple<int, int, int> lastSense() {
        Bytes sense = requestSense(false);
        std::optional<plat::sat::Sense> decoded =
            plat::sat::decodeSense(sense.data(), sense.size());
        if (!decoded)
            return {-1, -1, -1};
        return {decoded->key, decoded->asc, decoded->ascq};
    }

    std::vector<std::string> history() {
        plat::emu::LockedState locked(disks_[0]);
        return locked.state().history;
    }

    zt::test::TempDir dir_;
    std::vector<plat::emu::DiskDescription> disks_;
    std::unique_ptr<plat::emu::ScsiTarget> target_;
};

constexpr std::uint8_t kGood = plat::kScsiStatusGood, kCheck = plat::kScsiStatusCheckCondition;
const std::tuple<int, int, int> kNoSense{0, 0, 0};

TEST_F(UsbScsiTarget, StandardInquiryNamesTheBridgeVendorAndTheDrive) {
    describe({{"model", "WDC WD10EZEX-08WN4A0"}, {"firmware", "01.01A01"}});
    Reply reply = run(inquiry(false, 0, 36));
    ASSERT_EQ(reply.status, kGood);
    ASSERT_EQ(reply.data.size(), 36u);
    EXPECT_EQ(reply.data[0], 0x00);  // a direct-access block device
    EXPECT_EQ(reply.data[1], 0x00);  // not removable
    EXPECT_EQ(reply.data[4], 31);
    EXPECT_EQ(Bytes(reply.data.begin() + 8, reply.data.end()),
              text("ATA     WDC WD10EZEX-08W01.0"));

    describe({{"vendor", "JMicron"}, {"model", "SSD"}, {"firmware", "7"}});
    reply = run(inquiry(false, 0, 36));
    EXPECT_EQ(Bytes(reply.data.begin() + 8, reply.data.end()),
              text("JMicron SSD             7   "));
}

struct Page {
    const char* name;
    std::uint8_t page;
    Bytes expected;
};

void PrintTo(const Page& p, std::ostream* os) {
    *os << p.name;
}

class VitalProductData : public UsbScsiTarget, public testing::WithParamInterface<Page> {};

TEST_P(VitalProductData, PageHoldsTheDrivesIdentity) {
    describe({{"model", "ZANTREL TEST DISK"}, {"serial", "ZT42"}});
    Reply reply = run(inquiry(true, GetParam().page));
    EXPECT_EQ(reply.status, kGood);
    EXPECT_EQ(reply.data, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    UsbScsiTarget, VitalProductData,
    testing::Values(Page{"SupportedPages", 0x00, {0, 0x00, 0, 4, 0x00, 0x80, 0x83, 0x89}},
                    Page{"UnitSerialNumber", 0x80, cat({{0, 0x80, 0, 4}, text("ZT42")})},
                    Page{"DeviceIdentification", 0x83,
                         cat({{0, 0x83, 0, 72, 0x02, 0x01, 0x00, 68},
                              text("ATA     "),
                              padded("ZANTREL TEST DISK", 40),
                              padded("ZT42", 20)})}),
    [](const testing::TestParamInfo<Page>& info) { return std::string(info.param.name); });

TEST_F(UsbScsiTarget, AtaInformationPageCarriesTheDrivesCurrentIdentifyData) {
    describe({{"password", "secret"}, {"serial", "ZT42"}});
    plat::AtaDrive drive(disks_[0].identity, disks_[0].initial);
    const plat::SectorBlock lockedIdentify = drive.identifyData();

    Reply reply = run(inquiry(true, 0x89, 572));
    ASSERT_EQ(reply.data.size(), 572u);
    EXPECT_EQ(reply.data[2], 0x02);
    EXPECT_EQ(reply.data[3], 0x38);
    EXPECT_EQ(reply.data[36], 0x34);  // the signature is a register FIS
    EXPECT_EQ(reply.data[56], 0xEC);  // the data is IDENTIFY DEVICE's
    EXPECT_EQ(Bytes(reply.data.begin() + 60, reply.data.end()),
              Bytes(lockedIdentify.begin(), lockedIdentify.end()));

    ASSERT_EQ(run(kUnlockCdb, securityBlock("secret")).status, kGood);
    reply = run(inquiry(true, 0x89, 572));
    const std::uint16_t security = std::uint16_t(reply.data[60 + 256] | reply.data[60 + 257] << 8);
    EXPECT_EQ(security & 0x0004, 0) << "word 128 still says locked";
}

TEST_F(UsbScsiTarget, UnknownPageAndFieldsOfInquiryAreInvalid) {
    describe({});
    EXPECT_EQ(run(inquiry(true, 0xB0)).status, kCheck);
    EXPECT_EQ(lastSense(), std::make_tuple(5, 0x24, 0));
    EXPECT_EQ(run(inquiry(false, 0x80)).status, kCheck);
    EXPECT_EQ(lastSense(), std::make_tuple(5, 0x24, 0));
}

struct Capacity {
    const char* name;
    std::uint64_t sectors;
    Bytes cdb;
    Bytes expected;
};

void PrintTo(const Capacity& c, std::ostream* os) {
    *os << c.name;
}

class ReadCapacity : public UsbScsiTarget, public testing::WithParamInterface<Capacity> {};

TEST_P(ReadCapacity, GivesTheLastLbaAndTheSectorSize) {
    describe({{"sectors", GetParam().sectors}});
    Reply reply = run(GetParam().cdb);
    EXPECT_EQ(reply.status, kGood);
    EXPECT_EQ(reply.data, GetParam().expected);
}

const Bytes kReadCapacity10 = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kReadCapacity16 = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0};

// The last LBA's eight bytes, the sector size 512, the rest zero.
Bytes capacity16(std::initializer_list<std::uint8_t> lastLba) {
    Bytes b(32, 0);
    std::copy(lastLba.begin(), lastLba.end(), b.begin());
    b[10] = 0x02;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    UsbScsiTarget, ReadCapacity,
    testing::Values(
        Capacity{"Small10", 2048, kReadCapacity10, {0, 0, 0x07, 0xFF, 0, 0, 0x02, 0x00}},
        Capacity{"Small16", 2048, kReadCapacity16, capacity16({0, 0, 0, 0, 0, 0, 0x07, 0xFF})},
        Capacity{"PastTwoTerabytes10",
                 0x100000100ULL,
                 kReadCapacity10,
                 {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x02, 0x00}},
        Capacity{"PastTwoTerabytes16", 0x100000100ULL, kReadCapacity16,
                 capacity16({0, 0, 0, 0x01, 0, 0, 0, 0xFF})}),
    [](const testing::TestParamInfo<Capacity>& info) { return std::string(info.param.name); });

TEST_F(UsbScsiTarget, WrittenSectorsReadBackAndTheOthersAreZero) {
    describe({{"sectors", 1024}});
    Bytes written(2 * 512);
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = std::uint8_t(i * 13 + 1);
    ASSERT_EQ(run(rw10(kWrite10, 5, 2), written).status, kGood);

    Reply reply = run(rw16(kRead16, 4, 4));
    ASSERT_EQ(reply.status, kGood);
    EXPECT_EQ(reply.data, cat({Bytes(512, 0), written, Bytes(512, 0)}));
    reply = run(rw10(kRead10, 1000, 24));  // never written, past the file's end
    EXPECT_EQ(reply.data, Bytes(24 * 512, 0));

    struct stat st {};
    ASSERT_EQ(::stat(dataFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 7 * 512) << "the data file holds the sectors at their offsets";
}

TEST_F(UsbScsiTarget, SectorsPastTheCapacityAreOutOfRange) {
    describe({{"sectors", 1024}});
    EXPECT_EQ(run(rw10(kRead10, 1023, 2)).status, kCheck);
    EXPECT_EQ(lastSense(), std::make_tuple(5, 0x21, 0));
    EXPECT_EQ(run(rw16(kWrite16, 0xFFFFFFFFFFFFFFFFULL, 1), Bytes(512, 1)).status, kCheck);
    EXPECT_EQ(lastSense(), std::make_tuple(5, 0x21, 0));
    EXPECT_EQ(run(rw10(kRead10, 1023, 1)).status, kGood);
}

TEST_F(UsbScsiTarget, LockedDriveAbortsReadsAndWritesUntilUnlocked) {
    describe({{"password", "secret"}, {"sectors", 1024}});
    EXPECT_EQ(run(rw10(kWrite10, 0, 1), Bytes(512, 0xAA)).status, kCheck);
    EXPECT_EQ(lastSense(), std::make_tuple(0x0B, 0, 0));  // ABORTED COMMAND
    EXPECT_EQ(run(rw10(kRead10, 0, 1)).status, kCheck);
    EXPECT_EQ(lastSense(), std::make_tuple(0x0B, 0, 0));

    ASSERT_EQ(run(kUnlockCdb, securityBlock("secret")).status, kGood);
    EXPECT_EQ(run(rw10(kWrite10, 0, 1), Bytes(512, 0xAA)).status, kGood);
    EXPECT_EQ(run(rw10(kRead10, 0, 1)).data, Bytes(512, 0xAA));
}

struct SenseCase {
    const char* name;
    const char* bridgeSense;  // the description's "sense"
    bool descAsked;
    bool wrongUnlock;  // else a good command with CK_COND
    std::uint8_t responseCode;
    std::uint8_t key;
    std::uint8_t status, error;  // the ATA registers in it
};

void PrintTo(const SenseCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestSense : public UsbScsiTarget, public testing::WithParamInterface<SenseCase> {};

TEST_P(RequestSense, GivesTheAtaStatusReturnInTheFormatDue) {
    const SenseCase& c = GetParam();
    describe({{"password", "secret"}, {"sense", c.bridgeSense}});
    const Reply reply = c.wrongUnlock ? run(kUnlockCdb, securityBlock("wrong"))
                                      : run(ata16(3, kCheckCondition, 0xF3));
    ASSERT_EQ(reply.status, kCheck);

    Bytes sense = requestSense(c.descAsked);
    ASSERT_FALSE(sense.empty());
    EXPECT_EQ(sense[0], c.responseCode);
    std::optional<plat::sat::Sense> decoded = plat::sat::decodeSense(sense.data(), sense.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->key, c.key);
    EXPECT_EQ(decoded->asc, 0x00);
    EXPECT_EQ(decoded->ascq, 0x1D);
    ASSERT_TRUE(decoded->registers) << "the driver finds no ATA registers";
    EXPECT_EQ(decoded->registers->status, c.status);
    EXPECT_EQ(decoded->registers->error, c.error);
    EXPECT_EQ(decoded->registers->device, 0x40);

    sense = requestSense(c.descAsked);
    decoded = plat::sat::decodeSense(sense.data(), sense.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->key, 0) << "the sense is given once";
    EXPECT_FALSE(decoded->registers);
}

INSTANTIATE_TEST_SUITE_P(
    UsbScsiTarget, RequestSense,
    testing::Values(
        SenseCase{"RefusedFixedAsAsked", "descriptor", false, true, 0x70, 0x0B, 0x51, 0x04},
        SenseCase{"RefusedDescriptorAsAsked", "descriptor", true, true, 0x72, 0x0B, 0x51, 0x04},
        SenseCase{"RefusedFixedAlways", "fixed", true, true, 0x70, 0x0B, 0x51, 0x04},
        SenseCase{"RefusedDescriptorAlways", "descriptor-always", false, true, 0x72, 0x0B, 0x51,
                  0x04},
        SenseCase{"CheckConditionFixedAsAsked", "descriptor", false, false, 0x70, 0x01, 0x50, 0},
        SenseCase{"CheckConditionDescriptorAsAsked", "descriptor", true, false, 0x72, 0x01, 0x50,
                  0}),
    [](const testing::TestParamInfo<SenseCase>& info) { return std::string(info.param.name); });

// Bridges that leave the registers out, described so: REQUEST SENSE gives the sense without them.
struct PlainSenseCase {
    const char* name;
    const char* quirk;  // the description's field, set to its non-default value
    bool wrongUnlock;   // else a good command with CK_COND
    std::uint8_t key, ascq;
};

void PrintTo(const PlainSenseCase& c, std::ostream* os) {
    *os << c.name;
}

class PlainSense : public UsbScsiTarget, public testing::WithParamInterface<PlainSenseCase> {};

TEST_P(PlainSense, LeavesTheRegistersOut) {
    const PlainSenseCase& c = GetParam();
    const bool value = std::string(c.quirk) == "successWithoutRegisters";
    describe({{"password", "secret"}, {c.quirk, value}});
    const Reply reply = c.wrongUnlock ? run(kUnlockCdb, securityBlock("wrong"))
                                      : run(ata16(3, kCheckCondition, 0xF3));
    ASSERT_EQ(reply.status, kCheck);
    const Bytes sense = requestSense(true);
    std::optional<plat::sat::Sense> decoded = plat::sat::decodeSense(sense.data(), sense.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->key, c.key);
    EXPECT_EQ(decoded->asc, 0x00);
    EXPECT_EQ(decoded->ascq, c.ascq);
    EXPECT_FALSE(decoded->registers);
}

INSTANTIATE_TEST_SUITE_P(
    UsbScsiTarget, PlainSense,
    testing::Values(PlainSenseCase{"RefusedWithoutRegisters", "returnsRegisters", true, 0x0B, 0},
                    PlainSenseCase{"CheckConditionAnnouncedOnly", "successWithoutRegisters", false,
                                   0x01, 0x1D}),
    [](const testing::TestParamInfo<PlainSenseCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(UsbScsiTarget, ABridgeThatHidesErrorsAnswersGoodAndKeepsNoSense) {
    describe({{"password", "secret"}, {"hidesErrors", true}});
    EXPECT_EQ(run(kUnlockCdb, securityBlock("wrong")).status, kGood);
    EXPECT_EQ(lastSense(), kNoSense);
    EXPECT_EQ(run(ata16(3, kCheckCondition, 0xF3)).status, kGood);
    EXPECT_EQ(lastSense(), kNoSense);
    // The drive refused the unlock; the bridge did not say so.
    EXPECT_EQ(history(), (std::vector<std::string>{"ata16 f2 51/04", "ata16 f3 50/00"}));
}

TEST_F(UsbScsiTarget, NextCommandTakesTheSenseAway) {
    describe({{"password", "secret"}});
    ASSERT_EQ(run(kUnlockCdb, securityBlock("wrong")).status, kCheck);
    ASSERT_EQ(run({0, 0, 0, 0, 0, 0}).status, kGood);  // TEST UNIT READY
    EXPECT_EQ(lastSense(), kNoSense);
}

TEST_F(UsbScsiTarget, UnknownCommandsAreRefusedAndRecorded) {
    describe({{"passThrough", {12}}});
    EXPECT_EQ(run({0x4D, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, kCheck);  // LOG SENSE
    EXPECT_EQ(lastSense(), std::make_tuple(5, 0x20, 0));
    EXPECT_EQ(run(ata16(4, kBlockIn, 0xEC, 1)).status, kCheck);  // 16 is not passed
    EXPECT_EQ(lastSense(), std::make_tuple(5, 0x20, 0));
    EXPECT_EQ(history(), (std::vector<std::string>{"scsi 4d refused", "ata16 refused"}));
}

TEST_F(UsbScsiTarget, HistoryHasThePassThroughCommandsAndNotTheMediaAccess) {
    describe({{"password", "secret"}, {"sectors", 64}});
    Reply identify = run(ata16(4, kBlockIn, 0xEC, 1));
    EXPECT_EQ(identify.status, kGood);
    EXPECT_EQ(identify.data.size(), 512u);
    run(kUnlockCdb, securityBlock("wrong"));
    run(kUnlockCdb, securityBlock("secret"));
    run(rw10(kRead10, 0, 1));
    run(inquiry(false, 0, 36));
    EXPECT_EQ(history(),
              (std::vector<std::string>{"ata16 ec 50/00", "ata16 f2 51/04", "ata16 f2 50/00"}));
}

struct ModePage {
    const char* name;
    Bytes cdb;
    std::uint8_t status;
    Bytes expected;
};

void PrintTo(const ModePage& c, std::ostream* os) {
    *os << c.name;
}

class ModeSense : public UsbScsiTarget, public testing::WithParamInterface<ModePage> {};

TEST_P(ModeSense, AnswersAHeaderWithoutWriteProtect) {
    describe({});
    Reply reply = run(GetParam().cdb);
    EXPECT_EQ(reply.status, GetParam().status);
    EXPECT_EQ(reply.data, GetParam().expected);
}

Bytes cachingPage() {
    Bytes page(20, 0);
    page[0] = 0x08;
    page[1] = 0x12;
    return page;
}

INSTANTIATE_TEST_SUITE_P(
    UsbScsiTarget, ModeSense,
    testing::Values(ModePage{"SixAllPages",
                             {0x1A, 0, 0x3F, 0, 192, 0},
                             kGood,
                             cat({{23, 0, 0, 0}, cachingPage()})},
                    ModePage{"SixHeaderOnly", {0x1A, 0, 0x3F, 0, 4, 0}, kGood, {23, 0, 0, 0}},
                    ModePage{"TenCachingPage",
                             {0x5A, 0, 0x08, 0, 0, 0, 0, 0, 255, 0},
                             kGood,
                             cat({{0, 26, 0, 0, 0, 0, 0, 0}, cachingPage()})},
                    ModePage{"UnknownPage", {0x1A, 0, 0x1C, 0, 192, 0}, kCheck, {}},
                    ModePage{"SavedValues", {0x1A, 0, 0xC8, 0, 192, 0}, kCheck, {}}),
    [](const testing::TestParamInfo<ModePage>& info) { return std::string(info.param.name); });

// An erase under way holds every command: the target's wait is seen here, without waiting.
TEST_F(UsbScsiTarget, EraseHoldsEveryCommandAndLeavesNoData) {
    struct Waited {
        double until;
    };
    describe({{"password", "secret"}, {"sectors", 64}, {"eraseSeconds", 1000}},
             [](double when) { throw Waited{when}; });
    ASSERT_EQ(run(kUnlockCdb, securityBlock("secret")).status, kGood);
    ASSERT_EQ(run(rw10(kWrite10, 3, 1), Bytes(512, 0x5A)).status, kGood);
    ASSERT_EQ(run(ata16(3, 0, 0xF3)).status, kGood);  // erase prepare

    double endsAt = 0;
    try {
        run(ata16(5, kBlockOut, 0xF4, 1), securityBlock("secret"));
        ADD_FAILURE() << "erase unit returned before the erase ended";
    } catch (const Waited& waited) {
        endsAt = waited.until;
    }
    EXPECT_GT(endsAt, plat::emu::wallClock() + 900);
    for (const Bytes& cdb : {Bytes{0, 0, 0, 0, 0, 0}, inquiry(false, 0, 36), rw10(kRead10, 3, 1),
                             Bytes{0x03, 0, 0, 0, 18, 0}}) {
        EXPECT_THROW(run(cdb), Waited) << "command " << int(cdb[0]) << " did not wait";
    }

    {
        plat::emu::LockedState locked(disks_[0]);
        locked.state().eraseEndsAt = plat::emu::wallClock() - 1;  // the time has come
        locked.save(locked.drive());
    }
    Reply reply = run(rw10(kRead10, 3, 1));
    EXPECT_EQ(reply.status, kGood);
    EXPECT_EQ(reply.data, Bytes(512, 0));
    struct stat st {};
    ASSERT_EQ(::stat(dataFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    const std::vector<std::string> entries = history();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2], "ata16 f4 50/00");
    EXPECT_EQ(entries.back(), "erase done");
}

// The erase unit waits the time of its mode: word 0 bit 1 of its block asks for the enhanced
// erase, which takes enhancedEraseSeconds where the description gives it.
struct EraseTimeCase {
    const char* name;
    bool enhanced;
    std::optional<double> enhancedSeconds;
    double waited;
};

void PrintTo(const EraseTimeCase& c, std::ostream* os) {
    *os << c.name;
}

class EraseUnitTime : public UsbScsiTarget, public testing::WithParamInterface<EraseTimeCase> {};

TEST_P(EraseUnitTime, IsThatOfTheErasesMode) {
    const EraseTimeCase& c = GetParam();
    struct Waited {
        double until;
    };
    json fields = {{"password", "secret"}, {"enhancedErase", true}, {"eraseSeconds", 1000}};
    if (c.enhancedSeconds)
        fields["enhancedEraseSeconds"] = *c.enhancedSeconds;
    describe(fields, [](double when) { throw Waited{when}; });
    ASSERT_EQ(run(ata16(3, 0, 0xF3)).status, kGood);  // erase prepare
    Bytes block = securityBlock("secret");
    if (c.enhanced)
        block[0] |= 0x02;
    double endsAt = 0;
    try {
        run(ata16(5, kBlockOut, 0xF4, 1), block);
        ADD_FAILURE() << "erase unit returned before the erase ended";
    } catch (const Waited& waited) {
        endsAt = waited.until;
    }
    EXPECT_NEAR(endsAt - plat::emu::wallClock(), c.waited, 60);
    plat::emu::LockedState locked(disks_[0]);
    EXPECT_TRUE(locked.drive().state().erasing);
    EXPECT_EQ(locked.drive().state().eraseEnhanced, c.enhanced);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EraseUnitTime,
    testing::Values(EraseTimeCase{"Normal", false, 3000, 1000},
                    EraseTimeCase{"Enhanced", true, 3000, 3000},
                    EraseTimeCase{"EnhancedWithoutItsOwnTime", true, std::nullopt, 1000}),
    [](const testing::TestParamInfo<EraseTimeCase>& info) { return info.param.name; });

TEST_F(UsbScsiTarget, EraseUnitReturnsOnceTheEraseHasEnded) {
    describe({{"password", "secret"}, {"eraseSeconds", 0.05}});
    ASSERT_EQ(run(kUnlockCdb, securityBlock("secret")).status, kGood);
    ASSERT_EQ(run(ata16(3, 0, 0xF3)).status, kGood);
    EXPECT_EQ(run(ata16(5, kBlockOut, 0xF4, 1), securityBlock("secret")).status, kGood);
    EXPECT_EQ(history().back(), "erase done");
    Reply identify = run(ata16(4, kBlockIn, 0xEC, 1));
    const std::uint16_t security = std::uint16_t(identify.data[256] | identify.data[257] << 8);
    EXPECT_EQ(security & 0x0002, 0) << "security still enabled after the erase";
}

struct Trigger {
    const char* name;
    const char* unplugAt;
    Bytes cdb;
    bool unplugs;
};

void PrintTo(const Trigger& c, std::ostream* os) {
    *os << c.name;
}

class UnplugAt : public testing::TestWithParam<Trigger> {};

TEST_P(UnplugAt, MatchesTheAtaCommandOrTheOpcode) {
    const Trigger& c = GetParam();
    auto disks = plat::emu::parseDisks(json{{"disks",
                                             {{{"path", "/dev/zt-emulated/disk0"},
                                               {"stateFile", "/nonexistent/state.json"},
                                               {"unplugAt", c.unplugAt}}}}}
                                           .dump(),
                                       "disks.json");
    ASSERT_TRUE(disks[0].unplugAt);
    EXPECT_EQ(plat::emu::unplugsAt(*disks[0].unplugAt, c.cdb.data(), c.cdb.size()), c.unplugs);
}

Bytes ata12(std::uint8_t command) {
    Bytes cdb(12, 0);
    cdb[0] = 0xA1;
    cdb[9] = command;
    return cdb;
}

INSTANTIATE_TEST_SUITE_P(
    UsbScsiTarget, UnplugAt,
    testing::Values(Trigger{"EraseUnitIn16", "ata f4", ata16(5, kBlockOut, 0xF4, 1), true},
                    Trigger{"EraseUnitIn12", "ata f4", ata12(0xF4), true},
                    Trigger{"OtherAtaCommand", "ata f4", ata16(5, kBlockOut, 0xF2, 1), false},
                    Trigger{"AtaCodeAtAReadsByte14", "ata f4", rw16(kRead16, 0xF400, 0xF4), false},
                    Trigger{"ScsiOpcode", "scsi 28", rw10(kRead10, 0, 1), true},
                    Trigger{"OtherScsiOpcode", "scsi 28", rw10(kWrite10, 0, 1), false}),
    [](const testing::TestParamInfo<Trigger>& info) { return std::string(info.param.name); });

TEST(UsbDriveDescription, ReadsTheUsbDrivesFields) {
    auto disks = plat::emu::parseDisks(json{{"disks",
                                             {{{"path", "/dev/zt-emulated/disk0"},
                                               {"stateFile", "/x/state.json"},
                                               {"vendor", "JMicron"},
                                               {"answerDelayMs", 250},
                                               {"unplugAt", "scsi 2A"},
                                               {"sense", "descriptor-always"}}}}}
                                           .dump(),
                                       "disks.json");
    const plat::emu::DiskDescription& disk = disks[0];
    EXPECT_EQ(disk.vendor, "JMicron");
    EXPECT_EQ(disk.answerDelayMs, 250);
    ASSERT_TRUE(disk.unplugAt);
    EXPECT_FALSE(disk.unplugAt->ataCommand);
    EXPECT_EQ(disk.unplugAt->code, 0x2A);
    EXPECT_EQ(disk.bridge.senseFormat, plat::SenseFormat::Descriptor);
    EXPECT_FALSE(disk.bridge.followsDescBit);
}

TEST(UsbDriveDescription, RefusesFieldsOutOfTheirRange) {
    for (const json& field : {json{{"vendor", "TOO LONG VENDOR"}}, json{{"answerDelayMs", -1}},
                              json{{"answerDelayMs", 600001}}, json{{"unplugAt", "ata"}},
                              json{{"unplugAt", "ata 1g"}}, json{{"unplugAt", "usb 28"}},
                              json{{"unplugAt", 244}}, json{{"sense", "descriptor-sometimes"}}}) {
        json disk = {{"path", "/dev/zt-emulated/disk0"}, {"stateFile", "/x/state.json"}};
        disk.update(field);
        const std::string name = field.begin().key();
        try {
            plat::emu::parseDisks(json{{"disks", {disk}}}.dump(), "disks.json");
            ADD_FAILURE() << field.dump() << " was taken";
        } catch (const plat::emu::DiskError& e) {
            EXPECT_NE(std::string(e.what()).find("disks[0]." + name), std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
