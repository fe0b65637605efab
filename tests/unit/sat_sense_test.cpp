// Judging a bridge's answer to an ATA PASS-THROUGH command: both sense formats, the ATA
// registers, the SCSI status and the host's and driver's status, and answers that are short or
// garbled. Above all, a command the drive refused never passes for one carried out.
#include "sat/sat_sense.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_sat_host.h"

namespace {

using plat::sat::SgResult;
using plat::sat::Verdict;
using zt::test::descriptorSense;
using zt::test::fixedSense;

using Registers = std::array<std::uint8_t, 2>;  // error, status
constexpr Registers kClean = {0x00, 0x50};
constexpr Registers kAborted = {0x04, 0x51};

SgResult checkCondition(const std::vector<std::uint8_t>& sense) {
    SgResult result;
    result.scsiStatus = 0x02;
    result.driverStatus = 0x08;
    std::copy(sense.begin(), sense.end(), result.sense.begin());
    result.senseLength = sense.size();
    return result;
}

SgResult withStatus(std::uint8_t scsi, std::uint16_t host, std::uint16_t driver) {
    SgResult result;
    result.scsiStatus = scsi;
    result.hostStatus = host;
    result.driverStatus = driver;
    return result;
}

SgResult failedIoctl(int error) {
    SgResult result;
    result.error = error;
    return result;
}

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> sense, std::size_t length) {
    sense.resize(length);
    return sense;
}

struct SenseCase {
    std::string name;
    SgResult result;
    Verdict expected;
};
void PrintTo(const SenseCase& c, std::ostream* os) {
    *os << c.name;
}

class Judge : public testing::TestWithParam<SenseCase> {};

TEST_P(Judge, GivesTheVerdict) {
    EXPECT_EQ(plat::sat::judge(GetParam().result).verdict, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Judge,
    testing::Values(
        SenseCase{"GoodWithoutSense", withStatus(0x00, 0, 0), Verdict::Success},
        SenseCase{"GoodWithSenseFlagOnly", withStatus(0x00, 0, 0x08), Verdict::Success},
        SenseCase{"DescriptorCkCondClean",
                  checkCondition(descriptorSense(0x01, 0x00, 0x1d, kClean)), Verdict::Success},
        SenseCase{"FixedCkCondClean", checkCondition(fixedSense(0x01, 0x00, 0x1d, kClean)),
                  Verdict::Success},
        SenseCase{"DescriptorAbort", checkCondition(descriptorSense(0x0b, 0x00, 0x00, kAborted)),
                  Verdict::Refused},
        SenseCase{"FixedAbort", checkCondition(fixedSense(0x0b, 0x00, 0x1d, kAborted)),
                  Verdict::Refused},
        SenseCase{"FixedAbortCalledRecovered",
                  checkCondition(fixedSense(0x01, 0x00, 0x1d, kAborted)), Verdict::Refused},
        SenseCase{"DescriptorAbortCalledNoSense",
                  checkCondition(descriptorSense(0x00, 0x00, 0x1d, kAborted)), Verdict::Refused},
        SenseCase{"ErrorWithoutAbort",
                  checkCondition(descriptorSense(0x0b, 0x00, 0x00, Registers{0x40, 0x51})),
                  Verdict::DeviceFault},
        SenseCase{"DeviceFault", checkCondition(fixedSense(0x0b, 0x00, 0x1d, Registers{0x04, 0x71})),
                  Verdict::DeviceFault},
        SenseCase{"RegistersStillBusy",
                  checkCondition(descriptorSense(0x01, 0x00, 0x1d, Registers{0x00, 0xd0})),
                  Verdict::Failed},
        SenseCase{"CleanRegistersBesideMediumError",
                  checkCondition(descriptorSense(0x03, 0x11, 0x00, kClean)), Verdict::Failed},
        SenseCase{"AbortedCommandWithoutRegistersFixed",
                  checkCondition(fixedSense(0x0b, 0x00, 0x00, std::nullopt)), Verdict::Refused},
        SenseCase{"AbortedCommandWithoutRegistersDescriptor",
                  checkCondition(descriptorSense(0x0b, 0x00, 0x00, std::nullopt)),
                  Verdict::Refused},
        // A CHECK CONDITION whose sense says nothing went wrong but carries no registers tells
        // nothing about the command: a bridge that lost the drive's answer.
        SenseCase{"NoSenseWithoutRegistersFixed",
                  checkCondition(fixedSense(0x00, 0x00, 0x00, std::nullopt)), Verdict::Failed},
        SenseCase{"NoSenseWithoutRegistersDescriptor",
                  checkCondition(descriptorSense(0x00, 0x00, 0x00, std::nullopt)),
                  Verdict::Failed},
        SenseCase{"RecoveredWithoutRegistersDescriptor",
                  checkCondition(descriptorSense(0x01, 0x00, 0x1d, std::nullopt)),
                  Verdict::Failed},
        // In fixed format the INFORMATION field is the registers only with ASC/ASCQ 00/1D.
        SenseCase{"FixedInformationWithoutMarker",
                  checkCondition(fixedSense(0x01, 0x00, 0x00, kClean)), Verdict::Failed},
        SenseCase{"InvalidOpcodeFixed", checkCondition(fixedSense(0x05, 0x20, 0x00, std::nullopt)),
                  Verdict::InvalidOpcode},
        SenseCase{"InvalidOpcodeDescriptor",
                  checkCondition(descriptorSense(0x05, 0x20, 0x00, std::nullopt)),
                  Verdict::InvalidOpcode},
        SenseCase{"InvalidFieldInCdb", checkCondition(fixedSense(0x05, 0x24, 0x00, std::nullopt)),
                  Verdict::Failed},
        SenseCase{"NotReady", checkCondition(fixedSense(0x02, 0x04, 0x00, std::nullopt)),
                  Verdict::NotReady},
        SenseCase{"UnitAttention", checkCondition(descriptorSense(0x06, 0x29, 0x00, std::nullopt)),
                  Verdict::NotReady},
        SenseCase{"CheckConditionWithoutSense", withStatus(0x02, 0, 0), Verdict::Failed},
        SenseCase{"GarbledResponseCode", checkCondition({0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
                  Verdict::Failed},
        SenseCase{"ShortFixed", checkCondition(cut(fixedSense(0x01, 0x00, 0x1d, kClean), 7)),
                  Verdict::Failed},
        SenseCase{"ShortDescriptor",
                  checkCondition(cut(descriptorSense(0x01, 0x00, 0x1d, kClean), 5)),
                  Verdict::Failed},
        SenseCase{"TruncatedStatusDescriptor",
                  checkCondition(cut(descriptorSense(0x01, 0x00, 0x1d, kClean), 18)),
                  Verdict::Failed},
        SenseCase{"GoodWithGarbledSense", [] {
                      SgResult r = checkCondition({0x13, 0x37});
                      r.scsiStatus = 0x00;
                      return r;
                  }(),
                  Verdict::Failed},
        SenseCase{"ScsiBusy", withStatus(0x08, 0, 0), Verdict::NotReady},
        SenseCase{"TaskAborted", withStatus(0x40, 0, 0), Verdict::Failed},
        SenseCase{"HostTimeOut", withStatus(0x00, 0x03, 0), Verdict::Timeout},
        SenseCase{"HostNoConnect", withStatus(0x00, 0x01, 0), Verdict::NoResponse},
        SenseCase{"HostError", withStatus(0x00, 0x07, 0), Verdict::Failed},
        SenseCase{"DriverTimeout", withStatus(0x00, 0, 0x06), Verdict::Timeout},
        SenseCase{"DriverError", withStatus(0x00, 0, 0x04), Verdict::Failed},
        SenseCase{"IoctlNotPermitted", failedIoctl(EPERM), Verdict::NotPrivileged},
        SenseCase{"IoctlNotScsi", failedIoctl(ENOTTY), Verdict::NoPassThrough},
        SenseCase{"IoctlDeviceGone", failedIoctl(ENODEV), Verdict::NoResponse},
        SenseCase{"IoctlOtherError", failedIoctl(EIO), Verdict::Failed}),
    [](const testing::TestParamInfo<SenseCase>& info) { return info.param.name; });

// Whatever sense key and format a bridge wraps the registers of a refused command in, and
// whatever SCSI status it gives, the command is not taken for done.
class RefusedNeverPasses
    : public testing::TestWithParam<std::tuple<bool, std::uint8_t, std::uint8_t>> {};

TEST_P(RefusedNeverPasses, InEitherFormat) {
    auto [descriptor, key, scsiStatus] = GetParam();
    auto sense = descriptor ? descriptorSense(key, 0x00, 0x1d, kAborted)
                            : fixedSense(key, 0x00, 0x1d, kAborted);
    SgResult result = checkCondition(sense);
    result.scsiStatus = scsiStatus;
    plat::sat::Outcome outcome = plat::sat::judge(result);
    EXPECT_NE(outcome.verdict, Verdict::Success);
    ASSERT_TRUE(outcome.sense && outcome.sense->registers);
    EXPECT_EQ(outcome.sense->registers->status, 0x51);
    EXPECT_EQ(outcome.sense->registers->error, 0x04);
}

INSTANTIATE_TEST_SUITE_P(Formats, RefusedNeverPasses,
                         testing::Combine(testing::Bool(),
                                          testing::Values(std::uint8_t(0x00), std::uint8_t(0x01),
                                                          std::uint8_t(0x0b)),
                                          testing::Values(std::uint8_t(0x00), std::uint8_t(0x02))));

}  // namespace
