// The emulated USB drive's Bulk-Only Transport without a bus: a host that sends a CBW and its
// data, against a logical unit with a fixed intent, for the thirteen cases of host and device
// expectations; CBWs that are not valid; and the transport in front of the real SCSI target.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/bulk_only.h"
#include "emulator/disk_file.h"
#include "emulator/scsi_target.h"
#include "support/run_utility.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using plat::DataDirection;
using plat::emu::BulkEndpoints;
using plat::emu::CommandResult;
using plat::emu::DataIntent;
using plat::emu::ServeOutcome;

std::uint8_t hostByte(std::size_t i) {
    return std::uint8_t(i * 7 + 3);
}

std::uint8_t deviceByte(std::size_t i) {
    return std::uint8_t(i % 251);
}

// The host's side of the bulk pipes: the transfers it sends on bulk OUT, one after the other
// (a read never runs into the next transfer: the host ends each with a short packet or its
// length), and what it got on bulk IN.
class HostEndpoints : public BulkEndpoints {
  public:
    void queue(Bytes transfer) { outgoing_.push_back(std::move(transfer)); }

    std::size_t receive(std::uint8_t* data, std::size_t length) override {
        if (outgoing_.empty())
            throw std::runtime_error("the device waits for data the host does not send");
        Bytes& transfer = outgoing_.front();
        const std::size_t n = std::min(length, transfer.size());
        std::memcpy(data, transfer.data(), n);
        transfer.erase(transfer.begin(), transfer.begin() + std::ptrdiff_t(n));
        if (transfer.empty())
            outgoing_.pop_front();
        return n;
    }
    void send(const std::uint8_t* data, std::size_t length) override {
        sends.emplace_back(data, data + length);
    }
    void haltIn() override { haltedIn = true; }
    void haltOut() override { haltedOut = true; }

    // Bytes the host still has to send (left in the pipe after a STALL).
    std::size_t unsent() const {
        std::size_t n = 0;
        for (const Bytes& transfer : outgoing_) n += transfer.size();
        return n;
    }
    // Everything sent before the last send, which is the CSW.
    Bytes dataIn() const {
        Bytes all;
        for (std::size_t i = 0; i + 1 < sends.size(); ++i)
            all.insert(all.end(), sends[i].begin(), sends[i].end());
        return all;
    }

    std::vector<Bytes> sends;
    bool haltedIn = false;
    bool haltedOut = false;

  private:
    std::deque<Bytes> outgoing_;
};

Bytes cbwBytes(std::uint32_t tag, std::uint32_t length, bool in, const Bytes& cdb) {
    Bytes cbw(31, 0);
    const std::uint32_t fields[3] = {plat::emu::kCbwSignature, tag, length};
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 4; ++i)
            cbw[std::size_t(f * 4 + i)] = std::uint8_t(fields[f] >> (8 * i));
    cbw[12] = in ? 0x80 : 0x00;
    cbw[14] = std::uint8_t(cdb.size());
    std::copy(cdb.begin(), cdb.end(), cbw.begin() + 15);
    return cbw;
}

struct Csw {
    std::uint32_t signature, tag, residue;
    std::uint8_t status;
};

Csw cswOf(const Bytes& bytes) {
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
               std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(bytes.size(), 13u);
    if (bytes.size() != 13)
        return {};
    return {le32(0), le32(4), le32(8), bytes[12]};
}

// A logical unit that intends one data phase for every command, gives `gives` bytes of its own
// on a command that returns data, and ends with `status`.
class ScriptedUnit : public plat::emu::ScsiCommands {
  public:
    ScriptedUnit(DataIntent intent, std::size_t gives, std::uint8_t status)
        : intent_(intent), gives_(gives), status_(status) {}

    DataIntent intent(const std::uint8_t* cdb, std::size_t cdbLength) override {
        cdbSeen.assign(cdb, cdb + cdbLength);
        return intent_;
    }
    CommandResult execute(const std::uint8_t*, std::size_t, std::uint8_t* data,
                          std::size_t length) override {
        ran = true;
        if (intent_.direction == DataDirection::ToDevice) {
            received.assign(data, data + length);
            return {status_, length};
        }
        const std::size_t n = std::min(gives_, length);
        for (std::size_t i = 0; i < n; ++i) data[i] = deviceByte(i);
        return {status_, n};
    }

    Bytes cdbSeen;
    bool ran = false;
    Bytes received;

  private:
    DataIntent intent_;
    std::size_t gives_;
    std::uint8_t status_;
};

enum class Host { None, In, Out };

struct Expectation {
    const char* name;
    Host host;
    std::uint32_t hostLength;
    DataIntent device;
    std::size_t gives;  // what a command that returns data has
    std::uint8_t commandStatus;
    // What should happen.
    bool runs;
    std::size_t toHost;     // data bytes the host gets
    std::size_t toCommand;  // data bytes the command gets
    bool haltIn, haltOut;
    std::uint8_t cswStatus;
    std::uint32_t residue;
    std::size_t leftInPipe;  // host bytes never taken (the OUT endpoint stalled)
};

void PrintTo(const Expectation& c, std::ostream* os) {
    *os << c.name;
}

constexpr DataIntent kNone{DataDirection::None, 0};
constexpr DataIntent in(std::size_t n) {
    return {DataDirection::FromDevice, n};
}
constexpr DataIntent out(std::size_t n) {
    return {DataDirection::ToDevice, n};
}
constexpr std::uint8_t kGood = plat::kScsiStatusGood, kCheck = plat::kScsiStatusCheckCondition;

class ThirteenCases : public testing::TestWithParam<Expectation> {};

TEST_P(ThirteenCases, MoveTheDataAndReportAsTheTransportSays) {
    const Expectation& c = GetParam();
    HostEndpoints host;
    const Bytes cdb = {0xC5, 1, 2, 3, 4, 5};
    host.queue(cbwBytes(0xDEC0ADDE, c.hostLength, c.host == Host::In, cdb));
    Bytes hostData(c.host == Host::Out ? c.hostLength : 0);
    for (std::size_t i = 0; i < hostData.size(); ++i) hostData[i] = hostByte(i);
    if (!hostData.empty())
        host.queue(hostData);
    ScriptedUnit unit(c.device, c.gives, c.commandStatus);

    EXPECT_EQ(plat::emu::serveOneCommand(host, unit), ServeOutcome::Answered);

    EXPECT_EQ(unit.cdbSeen, cdb);
    EXPECT_EQ(unit.ran, c.runs);
    Bytes expectedIn(c.toHost);
    for (std::size_t i = 0; i < expectedIn.size(); ++i) expectedIn[i] = deviceByte(i);
    EXPECT_EQ(host.dataIn(), expectedIn);
    EXPECT_EQ(unit.received,
              Bytes(hostData.begin(), hostData.begin() + std::ptrdiff_t(c.toCommand)));
    EXPECT_EQ(host.haltedIn, c.haltIn);
    EXPECT_EQ(host.haltedOut, c.haltOut);
    EXPECT_EQ(host.unsent(), c.leftInPipe);
    ASSERT_FALSE(host.sends.empty());
    const Csw csw = cswOf(host.sends.back());
    EXPECT_EQ(csw.signature, 0x53425355u);
    EXPECT_EQ(csw.tag, 0xDEC0ADDEu);
    EXPECT_EQ(csw.status, c.cswStatus);
    EXPECT_EQ(csw.residue, c.residue);
}

INSTANTIATE_TEST_SUITE_P(
    BulkOnly, ThirteenCases,
    testing::Values(
        // name, host, H, device, gives, status | runs, to host, to command, halt in, halt out,
        // CSW status, residue, left in the pipe
        Expectation{"Case1NoDataEither", Host::None, 0, kNone, 0, kGood,  //
                    true, 0, 0, false, false, 0, 0, 0},
        Expectation{"Case1FailedCommand", Host::None, 0, kNone, 0, kCheck,  //
                    true, 0, 0, false, false, 1, 0, 0},
        Expectation{"Case2HostNoneDeviceIn", Host::None, 0, in(36), 36, kGood,  //
                    false, 0, 0, false, false, 2, 0, 0},
        Expectation{"Case3HostNoneDeviceOut", Host::None, 0, out(512), 0, kGood,  //
                    false, 0, 0, false, false, 2, 0, 0},
        Expectation{"Case4HostInDeviceNone", Host::In, 36, kNone, 0, kCheck,  //
                    true, 0, 0, true, false, 1, 36, 0},
        Expectation{"Case5HostInMoreThanIntended", Host::In, 96, in(36), 36, kGood,  //
                    true, 36, 0, true, false, 0, 60, 0},
        Expectation{"Case5LessGivenThanAllocated", Host::In, 96, in(96), 36, kGood,  //
                    true, 36, 0, true, false, 0, 60, 0},
        Expectation{"Case6HostInAsIntended", Host::In, 36, in(36), 36, kGood,  //
                    true, 36, 0, false, false, 0, 0, 0},
        Expectation{"Case6AcrossSeveralPieces", Host::In, 150000, in(150000), 150000, kGood, true,
                    150000, 0, false, false, 0, 0, 0},
        Expectation{"Case6DataThenFailure", Host::In, 512, in(512), 512, kCheck,  //
                    true, 512, 0, false, false, 1, 0, 0},
        Expectation{"Case7HostInLessThanIntended", Host::In, 18, in(36), 36, kGood,  //
                    false, 0, 0, true, false, 2, 18, 0},
        Expectation{"Case8HostInDeviceOut", Host::In, 512, out(512), 0, kGood,  //
                    false, 0, 0, true, false, 2, 512, 0},
        Expectation{"Case9HostOutDeviceNone", Host::Out, 512, kNone, 0, kGood,  //
                    true, 0, 0, false, false, 0, 512, 0},
        Expectation{"Case10HostOutDeviceIn", Host::Out, 512, in(36), 36, kGood,  //
                    false, 0, 0, false, true, 2, 512, 512},
        Expectation{"Case11HostOutMoreThanIntended", Host::Out, 1024, out(512), 0, kGood,  //
                    true, 0, 512, false, false, 0, 512, 0},
        Expectation{"Case12HostOutAsIntended", Host::Out, 512, out(512), 0, kGood,  //
                    true, 0, 512, false, false, 0, 0, 0},
        Expectation{"Case12AcrossSeveralPieces", Host::Out, 200000, out(200000), 0, kGood, true, 0,
                    200000, false, false, 0, 0, 0},
        Expectation{"Case13HostOutLessThanIntended", Host::Out, 256, out(512), 0, kGood,  //
                    false, 0, 0, false, true, 2, 256, 256}),
    [](const testing::TestParamInfo<Expectation>& info) { return std::string(info.param.name); });

struct BadCbw {
    const char* name;
    Bytes bytes;
};

void PrintTo(const BadCbw& c, std::ostream* os) {
    *os << c.name;
}

Bytes changed(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

const Bytes kTestUnitReadyCbw = cbwBytes(7, 0, false, {0, 0, 0, 0, 0, 0});

class InvalidCbw : public testing::TestWithParam<BadCbw> {};

TEST_P(InvalidCbw, StallsBothEndpointsAndGetsNoStatus) {
    HostEndpoints host;
    host.queue(GetParam().bytes);
    ScriptedUnit unit(kNone, 0, kGood);

    EXPECT_EQ(plat::emu::serveOneCommand(host, unit), ServeOutcome::InvalidCbw);

    EXPECT_TRUE(host.haltedIn);
    EXPECT_TRUE(host.haltedOut);
    EXPECT_TRUE(host.sends.empty());
    EXPECT_TRUE(unit.cdbSeen.empty());
    EXPECT_FALSE(unit.ran);
}

INSTANTIATE_TEST_SUITE_P(
    BulkOnly, InvalidCbw,
    testing::Values(BadCbw{"WrongSignature", changed(kTestUnitReadyCbw, 3, 0x44)},
                    BadCbw{"OneByteShort",
                           Bytes(kTestUnitReadyCbw.begin(), kTestUnitReadyCbw.end() - 1)},
                    BadCbw{"ZeroLengthPacket", Bytes{}},
                    BadCbw{"ReservedFlagBit", changed(kTestUnitReadyCbw, 12, 0x01)},
                    BadCbw{"SecondLun", changed(kTestUnitReadyCbw, 13, 1)},
                    BadCbw{"NoCdb", changed(kTestUnitReadyCbw, 14, 0)},
                    BadCbw{"CdbOfSeventeenBytes", changed(kTestUnitReadyCbw, 14, 17)}),
    [](const testing::TestParamInfo<BadCbw>& info) { return std::string(info.param.name); });

// The transport in front of the real target, as Linux's usb-storage drives it.
class BulkOnlyTarget : public testing::Test {
  protected:
    explicit BulkOnlyTarget() {
        nlohmann::json description = {{"disks",
                                       {{{"path", "/dev/zt-emulated/disk0"},
                                         {"stateFile", dir_.file("state.json")},
                                         {"password", "secret"},
                                         {"sectors", 4096}}}}};
        disks_ = plat::emu::parseDisks(description.dump(), "disks.json");
        target_ = std::make_unique<plat::emu::ScsiTarget>(disks_[0], dir_.file("data"));
    }

    // One command; host data to send, or the bytes the host expects back.
    Csw command(const Bytes& cdb, bool in, std::uint32_t length, const Bytes& hostData = {},
                Bytes* got = nullptr, bool* stalledIn = nullptr) {
        HostEndpoints host;
        host.queue(cbwBytes(++tag_, length, in, cdb));
        if (!hostData.empty())
            host.queue(hostData);
        EXPECT_EQ(plat::emu::serveOneCommand(host, *target_), ServeOutcome::Answered);
        if (got)
            *got = host.dataIn();
        if (stalledIn)
            *stalledIn = host.haltedIn;
        return cswOf(host.sends.back());
    }

    zt::test::TempDir dir_;
    std::vector<plat::emu::DiskDescription> disks_;
    std::unique_ptr<plat::emu::ScsiTarget> target_;
    std::uint32_t tag_ = 0;
};

TEST_F(BulkOnlyTarget, ShortInquiryIsPaddedByAStallAndItsResidue) {
    Bytes got;
    bool stalled = false;
    const Csw csw = command({0x12, 0, 0, 0, 96, 0}, true, 96, {}, &got, &stalled);
    EXPECT_EQ(got.size(), 36u);
    EXPECT_TRUE(stalled);
    EXPECT_EQ(csw.status, 0);
    EXPECT_EQ(csw.residue, 60u);
}

TEST_F(BulkOnlyTarget, RefusedUnlockFailsAndAutoSenseGetsTheAtaRegisters) {
    // SECURITY UNLOCK, PIO data-out of one block, with the wrong password.
    const Bytes unlock = {0x85, 5 << 1, 0x06, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0xF2, 0};
    Bytes block(512, 0);
    std::memcpy(block.data() + 2, "wrong", 5);
    const Csw failed = command(unlock, false, 512, block);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.residue, 0u);  // the block was taken before the password was compared

    Bytes sense;
    const Csw fetched = command({0x03, 0, 0, 0, 18, 0}, true, 18, {}, &sense);
    EXPECT_EQ(fetched.status, 0);
    ASSERT_EQ(sense.size(), 18u);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x0B);  // ABORTED COMMAND
    EXPECT_EQ(sense[3], 0x04);  // error: ABRT
    EXPECT_EQ(sense[4], 0x51);  // status: DRDY, DSC, ERR
    EXPECT_EQ(sense[12], 0x00);
    EXPECT_EQ(sense[13], 0x1D);
}

}  // namespace
