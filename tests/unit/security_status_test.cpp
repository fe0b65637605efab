// IDENTIFY data to the 12-byte status answer of selector 4.
#include "ata/security_status.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct EraseTimeCase {
    std::uint16_t word;
    std::uint16_t units;
};

class EraseTime : public testing::TestWithParam<EraseTimeCase> {};

TEST_P(EraseTime, EitherFormatBecomesAPlainCount) {
    EXPECT_EQ(plat::eraseTimeUnits(GetParam().word), GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EraseTime,
    testing::Values(EraseTimeCase{0x0000, 0},        // not reported
                    EraseTimeCase{0x0017, 23},       // short format
                    EraseTimeCase{0x00FF, 255},      // short format, "more than 508 minutes"
                    EraseTimeCase{0x7F17, 23},       // short format: bits 14:8 are not the count
                    EraseTimeCase{0x812C, 300},      // extended format, ten hours
                    EraseTimeCase{0x8000, 0},        // extended, not reported
                    EraseTimeCase{0xFFFF, 32767}));  // extended, the largest

TEST(SecurityStatus, FieldsComeFromTheirWordsInHostOrder) {
    std::uint16_t identify[plat::kIdentifyWords] = {};
    identify[128] = 0x0007;  // supported, enabled, locked
    identify[89] = 0x812C;
    identify[90] = 0x001E;
    identify[92] = 0xFFFE;
    identify[91] = 0x1234;  // neighbours must not leak in
    identify[127] = 0x5678;
    auto answer = plat::securityStatusFromIdentify(identify);
    std::uint16_t fields[6];
    std::memcpy(fields, answer.data(), sizeof fields);
    EXPECT_EQ(fields[0], 0x0007);
    EXPECT_EQ(fields[1], 300);
    EXPECT_EQ(fields[2], 30);
    EXPECT_EQ(fields[3], 0xFFFE);
    EXPECT_EQ(fields[4], 0);
    EXPECT_EQ(fields[5], 0);
}

}  // namespace
