// Discovery and the four operation sequences over zero to three simulated devices: the steps
// each failure skips, the diagnostics, the result rules, and that nothing is left open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/GlobalState.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "support/capture_stdout.h"
#include "support/machine_setup.h"
#include "testing.h"

namespace {

using nlohmann::json;
using Trace = std::vector<std::string>;

// Two distinct failure codes the simulated drives can be made to return, each paired with the
// lowercase hex text the machine description and bus trace use for it, so a row forces a failure
// by string and expects it back as a number.
constexpr kern_return_t kRefused = kern_return_t(0xE00002E2);
const char* const kRefusedHex = "0xe00002e2";
// In the tables kBroken is forced only on class, open and release steps and kRefused only on
// numbered commands, so a row's expected result shows which kind of step failed first.
constexpr kern_return_t kBroken = kern_return_t(0xE00002CA);
const char* const kBrokenHex = "0xe00002ca";

// Unlock and UnlockRemoving call the same function and differ only in its last argument; the table
// shows that argument adds command 6 between commands 1 and 2.
enum class Sequence { Unlock, UnlockRemoving, Status, Erase, Mount };

// Runs one sequence over an iterator that discovery already filled and returns its code unchanged.
// The block starts with "pw" and is zero after it, which matches the password drive() gives every
// simulated drive. The status record is local, and only the return code is compared.
kern_return_t runSequence(Sequence sequence, io_iterator_t iterator) {
    UInt8 block[32] = {'p', 'w'};
    SecurityStatus status;
    switch (sequence) {
        case Sequence::Unlock:
            return UnlockATASecurityDevices(iterator, block, false);
        case Sequence::UnlockRemoving:
            return UnlockATASecurityDevices(iterator, block, true);
        case Sequence::Status:
            return GetATASecurityStatus(iterator, &status);
        case Sequence::Erase:
            return SecureEraseATASecurityDevice(iterator);
        case Sequence::Mount:
            return SendATASecurityMount(iterator);
    }
    // Reached only for a value outside the enum, because every listed case returns above.
    return -1;
}

// A drive that accepts everything; failures are forced per step.
json drive(const std::string& name, json fail = json::object()) {
    // The name appears in every trace line for this drive. fail maps a step key (a command number,
    // or class, open or release) to the hex code that step returns instead of success.
    return {{"name", name},
            {"password", "pw"},
            {"security", "unlocked"},
            {"eraseSeconds", 0},
            {"fail", fail}};
}

// Expected trace line for an accepted command; ok("a", 4) gives "cmd a 4 -> 0x00000000".
std::string ok(const std::string& name, int selector) {
    return "cmd " + name + " " + std::to_string(selector) + " -> 0x00000000";
}
// Same line shape as ok(), with the refused code as the result.
std::string refused(const std::string& name, int selector) {
    return "cmd " + name + " " + std::to_string(selector) + " -> " + kRefusedHex;
}
// Trace of a device that got connected: open, its commands in order, close, then release. A device
// whose class lookup or open fails gets no turn; rows write it as the single line "release name".
Trace turn(const std::string& name, Trace commands) {
    Trace t{"open " + name};
    t.insert(t.end(), commands.begin(), commands.end());
    t.push_back("close " + name);
    t.push_back("release " + name);
    return t;
}
// Joins per-device traces in walk order and ends with the iterator's release, which the test
// issues after the sequence; join({}) is that line alone, the trace for zero devices.
Trace join(std::initializer_list<Trace> parts) {
    Trace all;
    for (const Trace& p : parts) all.insert(all.end(), p.begin(), p.end());
    all.push_back("release iterator");
    return all;
}

// bridges is the machine's device list; result is the code the sequence returns, out is the exact
// stdout text (empty when nothing is printed), and trace is the whole bus trace.
struct SequenceCase {
    const char* name;
    Sequence sequence;
    json bridges;
    kern_return_t result;
    std::string out;
    Trace trace;
};

// Lets gtest show a failing parameter by its name instead of dumping the json and trace.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class Sequences : public testing::TestWithParam<SequenceCase> {};

TEST_P(Sequences, RunTheStepsAndReportTheFirstFailure) {
    const SequenceCase& c = GetParam();
    // installMachine starts a fresh bus, so busTrace holds only this row's lines; the names test
    // below relies on this when it compares two runs.
    zt::test::installMachine({{"bridges", c.bridges}});
    // result stays 0 unless the sequence runs, and found is asserted first, so a discovery failure
    // is reported as that.
    kern_return_t found, result = 0;
    std::string printed;
    {
        // Discovery and the sequence both run under the capture, so their diagnostics form one
        // string; take() is called inside the block, before the capture ends.
        zt::test::StdoutCapture out;
        io_iterator_t iterator = 0;
        found = MyFindATASecurityDevices(&iterator);
        // With zero devices discovery still succeeds, and the sequence then returns
        // kIOReturnNoDevice, as the last row shows.
        if (found == 0)
            result = runSequence(c.sequence, iterator);
        // The test releases the iterator, not the sequence; this is the trailing line that join
        // adds.
        IOObjectRelease(iterator);
        printed = out.take();
    }
    ASSERT_EQ(found, 0);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(printed, c.out);
    EXPECT_EQ(zt::test::busTrace(), c.trace);
    // The sequence must release every object it got and close every connection it opened, on each
    // failure path as well.
    EXPECT_EQ(plat::testing::outstandingObjects(), 0u);
    EXPECT_EQ(plat::testing::openConnections(), 0u);
}

// The rows set these rules. A failed status query (4) is printed but neither stops unlock nor
// changes its result. A failed unlock, disable or prepare skips that device's later commands. A
// failed release is printed and leaves the result at 0. The walk goes on past a failed device, and
// the result is the first failure's code, which later successes never clear.
INSTANTIATE_TEST_SUITE_P(
    Table, Sequences,
    testing::Values(
        SequenceCase{"UnlockMounts",
                     Sequence::Unlock,
                     {drive("a")},
                     0,
                     "",
                     join({turn("a", {ok("a", 4), ok("a", 1), ok("a", 2)})})},
        SequenceCase{"UnlockRemovingDisablesBeforeMount",
                     Sequence::UnlockRemoving,
                     {drive("a")},
                     0,
                     "",
                     join({turn("a", {ok("a", 4), ok("a", 1), ok("a", 6), ok("a", 2)})})},
        SequenceCase{"FailedStatusQueryStillUnlocks",
                     Sequence::Unlock,
                     {drive("a", {{"4", kRefusedHex}})},
                     0,
                     "Error ZTCmdTest failed!",
                     join({turn("a", {refused("a", 4), ok("a", 1), ok("a", 2)})})},
        SequenceCase{"FailedUnlockSkipsDisableAndMount",
                     Sequence::UnlockRemoving,
                     {drive("a", {{"1", kRefusedHex}})},
                     kRefused,
                     "Error ZTCmdUnlock failed!",
                     join({turn("a", {ok("a", 4), refused("a", 1)})})},
        SequenceCase{"FailedDisableSkipsMount",
                     Sequence::UnlockRemoving,
                     {drive("a", {{"6", kRefusedHex}})},
                     kRefused,
                     "Error ZTCmdDisableSecurityPassword failed!",
                     join({turn("a", {ok("a", 4), ok("a", 1), refused("a", 6)})})},
        SequenceCase{"FailedMount",
                     Sequence::Unlock,
                     {drive("a", {{"2", kRefusedHex}})},
                     kRefused,
                     "Error ZTCmdMountDrive failed!",
                     join({turn("a", {ok("a", 4), ok("a", 1), refused("a", 2)})})},
        SequenceCase{"ClassNameFailureOpensNothing",
                     Sequence::Unlock,
                     {drive("a", {{"class", kBrokenHex}})},
                     kBroken,
                     "Failed to get class name.",
                     join({{"release a"}})},
        SequenceCase{"OpenFailure",
                     Sequence::Mount,
                     {drive("a", {{"open", kBrokenHex}})},
                     kBroken,
                     "Failed to connect to class.",
                     join({{"release a"}})},
        SequenceCase{"ReleaseFailureLeavesTheResult",
                     Sequence::Mount,
                     {drive("a", {{"release", kBrokenHex}})},
                     0,
                     "Error releasing USB device object.",
                     join({turn("a", {ok("a", 4), ok("a", 2)})})},
        SequenceCase{"EarlierFailureIsNotHiddenByLaterSuccess",
                     Sequence::Unlock,
                     {drive("a", {{"1", kRefusedHex}}), drive("b")},
                     kRefused,
                     "Error ZTCmdUnlock failed!",
                     join({turn("a", {ok("a", 4), refused("a", 1)}),
                           turn("b", {ok("b", 4), ok("b", 1), ok("b", 2)})})},
        SequenceCase{"LaterFailureHidesEarlierSuccess",
                     Sequence::Unlock,
                     {drive("a"), drive("b", {{"1", kRefusedHex}})},
                     kRefused,
                     "Error ZTCmdUnlock failed!",
                     join({turn("a", {ok("a", 4), ok("a", 1), ok("a", 2)}),
                           turn("b", {ok("b", 4), refused("b", 1)})})},
        SequenceCase{
            "MiddleOfThreeFails",
            Sequence::Mount,
            {drive("a"), drive("b", {{"2", kRefusedHex}}), drive("c")},
            kRefused,
            "Error ZTCmdMountDrive failed!",
            join({turn("a", {ok("a", 4), ok("a", 2)}), turn("b", {ok("b", 4), refused("b", 2)}),
                  turn("c", {ok("c", 4), ok("c", 2)})})},
        SequenceCase{"LastOfThreeFailsToOpen",
                     Sequence::Status,
                     {drive("a"), drive("b"), drive("c", {{"open", kBrokenHex}})},
                     kBroken,
                     "Failed to connect to class.",
                     join({turn("a", {ok("a", 4)}), turn("b", {ok("b", 4)}), {"release c"}})},
        SequenceCase{"StatusQueryIsTheResult",
                     Sequence::Status,
                     {drive("a", {{"4", kRefusedHex}})},
                     kRefused,
                     "Error ZTCmdTest failed!",
                     join({turn("a", {refused("a", 4)})})},
        SequenceCase{"ErasePrepareThenUnit",
                     Sequence::Erase,
                     {drive("a"), drive("b")},
                     0,
                     "",
                     join({turn("a", {ok("a", 4), ok("a", 7), ok("a", 8)}),
                           turn("b", {ok("b", 4), ok("b", 7), ok("b", 8)})})},
        SequenceCase{"FailedPrepareSkipsUnit",
                     Sequence::Erase,
                     {drive("a", {{"7", kRefusedHex}})},
                     kRefused,
                     "Error ZTCmdPrepareSecureErase failed!",
                     join({turn("a", {ok("a", 4), refused("a", 7)})})},
        SequenceCase{"FailedEraseUnit",
                     Sequence::Erase,
                     {drive("a", {{"8", kRefusedHex}})},
                     kRefused,
                     "Error ZTCmdSecureEraseUnit failed!",
                     join({turn("a", {ok("a", 4), ok("a", 7), refused("a", 8)})})},
        SequenceCase{"NoDeviceIsNotSuccess", Sequence::Unlock, json::array(), kIOReturnNoDevice, "",
                     join({})}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// Every drive an operation failed on is noted, in order, with its own code, for the alert
// that names them; the first failure is the result.
TEST(Sequences, NoteEveryDriveThatFailedWithItsCode) {
    // a fails prepare (7), b succeeds and c fails to open. The erase still goes through all three
    // and returns a's code, and the list keeps both a and c with their own codes, in walk order.
    zt::test::installMachine(
        {{"bridges",
          {drive("a", {{"7", kRefusedHex}}), drive("b"), drive("c", {{"open", kBrokenHex}})}}});
    zt::test::StdoutCapture out;
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    EXPECT_EQ(SecureEraseATASecurityDevice(iterator), kRefused);
    IOObjectRelease(iterator);
    // The count includes c although c never opened, so it counts devices reached, not devices
    // connected.
    EXPECT_EQ(global.drivesReached, 3u);
    ASSERT_EQ(global.driveFailureCount, 2u);
    EXPECT_STREQ(global.driveFailures[0].name, "a");
    EXPECT_EQ(global.driveFailures[0].result, kRefused);
    EXPECT_STREQ(global.driveFailures[1].name, "c");
    EXPECT_EQ(global.driveFailures[1].result, kBroken);

    // The next operation starts its own list.
    zt::test::installMachine({{"bridges", {drive("a"), drive("b")}}});
    // A new discovery and mount on a clean two-drive machine report only their own figures: two
    // reached and no failures left from the erase.
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    EXPECT_EQ(SendATASecurityMount(iterator), 0);
    IOObjectRelease(iterator);
    EXPECT_EQ(global.drivesReached, 2u);
    EXPECT_EQ(global.driveFailureCount, 0u);
}

// Both drives answer into one record, and the second drive's 22 is what remains, so each device's
// answer overwrites the one before.
TEST(Sequences, StatusRecordHoldsTheLastDevicesAnswer) {
    zt::test::installMachine({{"bridges", {{{"eraseTime", 11}}, {{"eraseTime", 22}}}}});
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    SecurityStatus status;
    // Zeroing first makes 22 come from a drive and not from leftover memory.
    std::memset(&status, 0, sizeof status);
    EXPECT_EQ(GetATASecurityStatus(iterator, &status), 0);
    IOObjectRelease(iterator);
    EXPECT_EQ(status.secureEraseTime, 22);
}

TEST(Sequences, NoDeviceLeavesTheStatusRecordUnwritten) {
    // An empty machine object still lets discovery succeed, with an iterator over no devices.
    zt::test::installMachine(json::object());
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    SecurityStatus status;
    // The 0x5A fill shows any write. 0x5A5A is that fill read through the 16-bit erase-time field,
    // so the test proves no device means nothing is written.
    std::memset(&status, 0x5A, sizeof status);
    EXPECT_EQ(GetATASecurityStatus(iterator, &status), kIOReturnNoDevice);
    IOObjectRelease(iterator);
    EXPECT_EQ(status.secureEraseTime, 0x5A5A);
}

// The status query that also names the devices: every device the walk reaches is named, also
// one whose class or connection fails, and the walk is the status query's own, step for step.
std::string namesOf(const Str255 names) {
    // A Str255 has a length prefix: byte 0 is the count and the text follows. Reading that many
    // bytes from index 1 skips the 0x5A fill after the end.
    return std::string(reinterpret_cast<const char*>(names + 1), names[0]);
}

TEST(Sequences, StatusAndNamesIsTheStatusQueryNamingEveryDeviceReached) {
    // a fails to open, b fails the class lookup and c answers. The same machine runs first under
    // the plain status query and then under the naming one.
    json machine = {{"bridges",
                     {{{"name", "a"}, {"eraseTime", 11}, {"fail", {{"open", kBrokenHex}}}},
                      {{"name", "b"}, {"fail", {{"class", kBrokenHex}}}},
                      {{"name", "c"}, {"eraseTime", 33}}}}};
    zt::test::installMachine(machine);
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    SecurityStatus plain;
    std::memset(&plain, 0, sizeof plain);
    kern_return_t plainResult = GetATASecurityStatus(iterator, &plain);
    IOObjectRelease(iterator);
    Trace plainTrace = zt::test::busTrace();

    // Reinstalling gives the second walk an identical fresh machine, so its trace can be compared
    // line for line with the plain query's.
    zt::test::installMachine(machine);
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    SecurityStatus status;
    std::memset(&status, 0, sizeof status);
    Str255 names;
    std::memset(names, 0x5A, sizeof names);
    // The naming variant must return the plain query's code, name all three devices (including the
    // two that never answered), leave the same erase time and send the same bus traffic.
    EXPECT_EQ(GetATASecurityStatusAndNames(iterator, &status, names), plainResult);
    IOObjectRelease(iterator);
    EXPECT_EQ(namesOf(names), "a, b, c");
    EXPECT_EQ(status.secureEraseTime, plain.secureEraseTime);
    EXPECT_EQ(zt::test::busTrace(), plainTrace);
}

TEST(Sequences, NamesThatWouldNotFitEndTheListWithTheCutMark) {
    // A Str255 holds 255 bytes after its count. "a, b" takes 202 bytes, and adding ", c" would
    // need 304, so the list stops after b's separator and ends with the single cut-mark byte.
    const std::string a(100, 'a'), b(100, 'b'), c(100, 'c');
    zt::test::installMachine({{"bridges", {{{"name", a}}, {{"name", b}}, {{"name", c}}}}});
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    SecurityStatus status;
    Str255 names;
    EXPECT_EQ(GetATASecurityStatusAndNames(iterator, &status, names), 0);
    IOObjectRelease(iterator);
    EXPECT_EQ(namesOf(names), a + ", " + b + ", \xC9");  // "…" in Mac OS Roman
}

TEST(Sequences, NoDeviceGivesNoNames) {
    zt::test::installMachine(json::object());
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    SecurityStatus status;
    Str255 names;
    // Only the count byte is checked below: with no device it is 0, an empty list, while the
    // remaining fill is not examined.
    std::memset(names, 0x5A, sizeof names);
    EXPECT_EQ(GetATASecurityStatusAndNames(iterator, &status, names), kIOReturnNoDevice);
    IOObjectRelease(iterator);
    EXPECT_EQ(names[0], 0);
}

// Describe drive on every device: each one's entry in order, with its registry name, its own
// code and, only where it answered, its record; describe drive alone is sent (no status query),
// and the result is the first failure; the capacity given is kept to.
TEST(Sequences, DescribeGivesEveryDeviceItsEntryAndSendsNothingElse) {
    // a fails to open, b is locked with erase time 7, c refuses command 9 and d answers. The
    // capacity is 3, yet the command trace shows d still gets command 9, so only the entries are
    // capped, not the walk. The result is a's code, not c's.
    zt::test::installMachine(
        {{"bridges",
          {{{"name", "a"}, {"fail", {{"open", kBrokenHex}}}},
           {{"name", "b"}, {"password", "pw"}, {"security", "locked"}, {"eraseTime", 7}},
           {{"name", "c"}, {"fail", {{"9", kRefusedHex}}}},
           {{"name", "d"}}}}});
    zt::test::StdoutCapture out;
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    DescribedDrive drives[3];
    // The fill shows what Describe writes; each failed entry must come back with an all-zero
    // record, not the fill.
    std::memset(drives, 0x5A, sizeof drives);
    // Starts at 99 so a count that is never written would show.
    UInt32 count = 99;
    EXPECT_EQ(DescribeATASecurityDevices(iterator, drives, 3, &count), kBroken);
    IOObjectRelease(iterator);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(drives[0].name, "a");
    EXPECT_EQ(drives[0].result, kBroken);
    EXPECT_STREQ(drives[1].name, "b");
    EXPECT_EQ(drives[1].result, 0);
    EXPECT_STREQ(drives[1].record.serial, "b");
    EXPECT_EQ(drives[1].record.securityState, 0x0007);  // supported, enabled, locked
    EXPECT_EQ(drives[1].record.eraseTimeWord, 7);
    EXPECT_STREQ(drives[2].name, "c");
    EXPECT_EQ(drives[2].result, kRefused);
    // Records of a and c are checked byte by byte, so a device that failed has its record cleared,
    // with no stale fill left.
    for (const DescribedDrive* failed : {&drives[0], &drives[2]}) {
        const UInt8* bytes = reinterpret_cast<const UInt8*>(&failed->record);
        for (std::size_t i = 0; i < sizeof(DriveRecord); ++i) EXPECT_EQ(bytes[i], 0) << i;
    }
    // Only cmd lines are kept, because the open and release lines change with each failure. The
    // point is that 9 is the only command and no status query (4) comes before it.
    Trace commands;
    for (const std::string& line : zt::test::busTrace())
        if (line.rfind("cmd ", 0) == 0)
            commands.push_back(line);
    EXPECT_EQ(commands, (Trace{ok("b", 9), refused("c", 9), ok("d", 9)}));
    EXPECT_EQ(plat::testing::outstandingObjects(), 0u);
    EXPECT_EQ(plat::testing::openConnections(), 0u);
}

TEST(Sequences, DescribeWithoutDevicesSaysSo) {
    zt::test::installMachine(json::object());
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    DescribedDrive drives[1];
    UInt32 count = 99;
    EXPECT_EQ(DescribeATASecurityDevices(iterator, drives, 1, &count), kIOReturnNoDevice);
    IOObjectRelease(iterator);
    // The count is written as 0 even when the walk finds nothing.
    EXPECT_EQ(count, 0u);
}

// The enhanced erase is offered only when every drive reached reports it (status bits 0 and 5);
// the estimate is the last drive's.
json enhancedDrive(const std::string& name, int enhancedTime) {
    // Adds the enhanced-erase flag and its time estimate to an otherwise accepting drive.
    json d = drive(name);
    d["enhancedErase"] = true;
    d["enhancedEraseTime"] = enhancedTime;
    return d;
}

struct OfferCase {
    const char* name;
    json bridges;
    bool offered;
    UInt16 enhancedEraseTime;
};

void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.name;
}

class EnhancedOffer : public testing::TestWithParam<OfferCase> {};

TEST_P(EnhancedOffer, OnlyWhenEveryDriveOffersIt) {
    const OfferCase& c = GetParam();
    zt::test::installMachine({{"bridges", c.bridges}});
    zt::test::StdoutCapture out;
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    SecurityStatus status;
    std::memset(&status, 0, sizeof status);
    Str255 names;
    // Starts as the opposite of the expected value, so the check fails if the function never
    // writes it.
    Boolean offered = !c.offered;
    // The fifth argument receives whether every drive reached offers enhanced erase; the return
    // code is not checked here.
    GetATASecurityStatusAndNames(iterator, &status, names, false, &offered);
    IOObjectRelease(iterator);
    EXPECT_EQ(bool(offered), c.offered);
    EXPECT_EQ(status.enhancedEraseTime, c.enhancedEraseTime);
}

// Sets or replaces one key on a copy of a drive description; rows use it for fail and
// statusLength.
json withStatus(json d, const std::string& key, json value) {
    d[key] = value;
    return d;
}

// An estimate of 0 does not withdraw the offer. TheFirstLacksIt and OneUnread still take 40 from
// b, so the estimate comes from the last answer even when the offer is refused.
// OneAnsweringNothing ends at 0, not at a's 20.
INSTANTIATE_TEST_SUITE_P(
    Table, EnhancedOffer,
    testing::Values(
        OfferCase{"EveryDrive", {enhancedDrive("a", 20), enhancedDrive("b", 40)}, true, 40},
        OfferCase{"OneDriveWithoutAnEstimate", {enhancedDrive("a", 0)}, true, 0},
        OfferCase{"OneLacksIt", {enhancedDrive("a", 20), drive("b")}, false, 0},
        OfferCase{"TheFirstLacksIt", {drive("a"), enhancedDrive("b", 40)}, false, 40},
        OfferCase{"OneUnread",
                  {withStatus(enhancedDrive("a", 20), "fail", {{"4", kRefusedHex}}),
                   enhancedDrive("b", 40)},
                  false,
                  40},
        // A drive that writes back nothing must not pass for the one before it.
        OfferCase{"OneAnsweringNothing",
                  {enhancedDrive("a", 20), withStatus(drive("b"), "statusLength", 0)},
                  false,
                  0},
        OfferCase{"NoDrive", json::array(), false, 0}),
    [](const testing::TestParamInfo<OfferCase>& info) { return info.param.name; });

// The erase unit carries the enhanced control word to every drive only when asked to.
TEST(Sequences, EraseSendsTheEnhancedControlWordWhenAsked) {
    // Runs the erase without and then with the flag on two enhanced drives, reinstalling the
    // machine on each pass.
    for (Boolean enhanced : {false, true}) {
        zt::test::installMachine({{"bridges", {enhancedDrive("a", 20), enhancedDrive("b", 20)}}});
        zt::test::StdoutCapture out;
        io_iterator_t iterator = 0;
        ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
        // The second argument is nullptr; the third chooses the enhanced form.
        EXPECT_EQ(SecureEraseATASecurityDevice(iterator, nullptr, enhanced), 0);
        IOObjectRelease(iterator);
        const std::string log = plat::testing::busLog();
        // Command 8 must carry the input shown as 02000000 when enhanced and no input ("-")
        // otherwise, with no output, on both drives.
        const std::string in = enhanced ? "02000000" : "-";
        for (const char* name : {"a", "b"}) {
            EXPECT_NE(log.find(std::string("cmd ") + name + " 8 in=" + in + " out=0 -> 0x00000000"),
                      std::string::npos)
                << log;
        }
    }
}

// iokit describes faults injected into discovery; iteratorNull says whether the iterator must
// still be 0 afterwards.
struct DiscoveryCase {
    const char* name;
    json iokit;
    kern_return_t result;
    std::string out;
    bool iteratorNull;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) {
    *os << c.name;
}

class Discovery : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, ReportsWhatWentWrong) {
    const DiscoveryCase& c = GetParam();
    zt::test::installMachine({{"iokit", c.iokit}});
    io_iterator_t iterator = 0;
    kern_return_t result;
    std::string printed;
    {
        zt::test::StdoutCapture out;
        result = MyFindATASecurityDevices(&iterator);
        printed = out.take();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(printed, c.out);
    // An empty match must still return a non-null iterator; every failure and the null-iterator
    // case leave it 0.
    EXPECT_EQ(iterator == 0, c.iteratorNull);
    // A successful discovery's iterator yields no device, so unlock returns kIOReturnNoDevice,
    // even in NullIterator where the iterator is 0.
    if (c.result == 0) {
        EXPECT_EQ(UnlockATASecurityDevices(iterator, reinterpret_cast<const UInt8*>("\0"), false),
                  kIOReturnNoDevice);
        IOObjectRelease(iterator);
    }
    // No object is left unreleased, whether discovery succeeded or failed.
    EXPECT_EQ(plat::testing::outstandingObjects(), 0u);
}

// NullIterator prints that nothing matched yet returns 0 with a null iterator, and NoDictionary
// prints its message twice and returns -1.
INSTANTIATE_TEST_SUITE_P(
    Table, Discovery,
    testing::Values(
        DiscoveryCase{"EmptyIterator", json::object(), 0, "", false},
        DiscoveryCase{
            "NullIterator", {{"nullIterator", true}}, 0, "No matching USB devices found.", true},
        DiscoveryCase{"MasterPortFails",
                      {{"masterPortError", "0xe00002c0"}},
                      kIOReturnNoDevice,
                      "Couldn't get a master IOKit port.",
                      true},
        DiscoveryCase{
            "NoDictionary",
            {{"noMatchingDictionary", true}},
            -1,
            "Couldn't create a matching dictionary.Couldn't create a matching dictionary.",
            true},
        DiscoveryCase{"MatchingFails",
                      {{"matchingError", "0xe00002be"}},
                      kIOReturnNoResources,
                      "No matching USB devices found.",
                      true}),
    [](const testing::TestParamInfo<DiscoveryCase>& info) { return info.param.name; });

TEST(Discovery, RenewsTheMasterPortEveryTime) {
    zt::test::installMachine(json::object());
    // Clearing the port first means a non-zero value afterwards proves this discovery obtained a
    // port itself and did not reuse a stored one.
    global.masterPort = 0;
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    EXPECT_NE(global.masterPort, 0u);
    IOObjectRelease(iterator);
}

}  // namespace
