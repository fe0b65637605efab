// What the drive list makes of IDENTIFY DEVICE data: the erase estimates of words 89 and 90 in
// both formats, and the capacity from the 28- or 48-bit sector count and the logical sector size.
#include "ata/drive_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "bridge/ata_drive.h"

namespace {

struct EstimateCase {
    const char* name;
    std::uint16_t word;
    plat::EraseEstimate estimate;
};

void PrintTo(const EstimateCase& c, std::ostream* os) {
    *os << c.name;
}

class Estimate : public testing::TestWithParam<EstimateCase> {};

TEST_P(Estimate, IsTheDrivesTimeInMinutes) {
    const EstimateCase& c = GetParam();
    plat::EraseEstimate estimate = plat::eraseEstimate(c.word);
    EXPECT_EQ(estimate.minutes, c.estimate.minutes);
    EXPECT_EQ(estimate.longer, c.estimate.longer);
    EXPECT_EQ(estimate.known(), c.estimate.minutes != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Words, Estimate,
    testing::Values(EstimateCase{"ShortNone", 0x0000, {0, false}},
                    EstimateCase{"ShortOneUnit", 0x0001, {2, false}},
                    EstimateCase{"ShortTwelveUnits", 0x000c, {24, false}},
                    EstimateCase{"ShortLargestExact", 0x00fe, {508, false}},
                    EstimateCase{"ShortMoreThan508", 0x00ff, {508, true}},
                    // Bit 15 clear: only bits 7:0 count.
                    EstimateCase{"ShortHighByteIgnored", 0x7f0c, {24, false}},
                    EstimateCase{"ShortHighByteWithoutTime", 0x0100, {0, false}},
                    EstimateCase{"ExtendedNone", 0x8000, {0, false}},
                    EstimateCase{"ExtendedOneUnit", 0x8001, {2, false}},
                    EstimateCase{"ExtendedPastTheShortFormat", 0x812c, {600, false}},
                    EstimateCase{"ExtendedLargestExact", 0xfffe, {65532, false}},
                    EstimateCase{"ExtendedMoreThan65532", 0xffff, {65532, true}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CapacityCase {
    const char* name;
    std::uint16_t word83;
    std::uint64_t sectors48;  // words 100-103
    std::uint32_t sectors28;  // words 60-61
    std::uint16_t word106;
    std::uint32_t sectorWords;  // words 117-118
    std::uint64_t bytes;
};

void PrintTo(const CapacityCase& c, std::ostream* os) {
    *os << c.name;
}

class Capacity : public testing::TestWithParam<CapacityCase> {};

TEST_P(Capacity, ComesFromTheSectorCountTheDriveAddresses) {
    const CapacityCase& c = GetParam();
    std::uint16_t words[plat::kIdentifyWords] = {};
    words[83] = c.word83;
    for (int i = 0; i < 4; ++i) words[100 + i] = std::uint16_t(c.sectors48 >> (16 * i));
    words[60] = std::uint16_t(c.sectors28);
    words[61] = std::uint16_t(c.sectors28 >> 16);
    words[106] = c.word106;
    words[117] = std::uint16_t(c.sectorWords);
    words[118] = std::uint16_t(c.sectorWords >> 16);
    EXPECT_EQ(plat::capacityBytes(words), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Words, Capacity,
    testing::Values(
        CapacityCase{"FortyEightBit", 0x4400, 1953525168, 0x0fffffff, 0x4000, 0, 1000204886016},
        CapacityCase{"TwentyEightBitOnly", 0x4000, 0, 78165360, 0x4000, 0, 40020664320},
        // Bit 10 of a word that is not valid (bits 15:14 not 01) says nothing.
        CapacityCase{"FortyEightBitOfAnInvalidWord", 0x0400, 1953525168, 78165360, 0, 0,
                     40020664320},
        CapacityCase{"FourKibibyteLogicalSectors", 0x4400, 244190646, 0x0fffffff, 0x5000, 2048,
                     1000204886016},
        // Bit 12 counts only in a valid word 106; words 117-118 of zero leave 512.
        CapacityCase{"LongSectorsOfAnInvalidWord", 0x4400, 1000, 1000, 0x1000, 2048, 512000},
        CapacityCase{"LongSectorsWithoutTheirLength", 0x4400, 1000, 1000, 0x5000, 0, 512000},
        CapacityCase{"NothingAddressable", 0x4000, 0, 0, 0x4000, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The ATA drive model's IDENTIFY data, as both bridges carry it, read back whole.
TEST(Describe, ReadsTheDrivesOwnIdentifyData) {
    plat::AtaIdentity identity;
    identity.model = "ACME DISK 500";
    identity.serial = "S3RIAL";
    identity.sectors = 976773168;
    identity.eraseTimeWord = 0x8010;
    identity.enhancedEraseTimeWord = 0x0007;
    identity.enhancedEraseSupported = true;
    plat::AtaSecurityState state;
    state.enabled = true;
    state.locked = true;
    state.maximum = true;
    plat::AtaDrive drive(identity, state);
    std::uint16_t words[plat::kIdentifyWords];
    drive.identifyWords(words);
    plat::DriveDescription d = plat::describeIdentify(words);
    EXPECT_EQ(d.model, "ACME DISK 500");
    EXPECT_EQ(d.serial, "S3RIAL");
    EXPECT_EQ(d.capacityBytes, 976773168ull * 512);
    EXPECT_EQ(d.securityWord, 0x0127);  // supported, enabled, locked, enhanced, maximum
    EXPECT_EQ(d.eraseTimeWord, 0x8010);
    EXPECT_EQ(d.enhancedEraseTimeWord, 0x0007);
}

// Characters outside printable ASCII are dropped, and the padding at either end.
TEST(Describe, KeepsPrintableTextAlone) {
    std::uint16_t words[plat::kIdentifyWords] = {};
    const char serial[] =
        "  AB\x01"
        "C\x7f"
        "D   ";  // 12 bytes: six words
    for (int i = 0; i < 6; ++i)
        words[10 + i] =
            std::uint16_t(std::uint8_t(serial[2 * i]) << 8 | std::uint8_t(serial[2 * i + 1]));
    for (int i = 6; i < 10; ++i) words[10 + i] = 0x2020;
    EXPECT_EQ(plat::describeIdentify(words).serial, "ABCD");
    EXPECT_EQ(plat::describeIdentify(words).model, "");
}

}  // namespace
