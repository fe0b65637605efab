// The emulated SAT disks from outside, through the preload library: what a process gets from
// open, fstat and ioctl on a made-up path (the probe), and hdparm as the peer that reads the
// drive's IDENTIFY data and works its security feature set over ATA PASS-THROUGH(16) and (12),
// with descriptor and fixed format sense data. Every program runs only against made-up paths
// that do not exist on the real file system.
#include "support/emulated_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using zt::test::EmulatedDisks;
using zt::test::ProcessResult;

// Runs a program on the disk's made-up path with the preload; refuses a path that exists.
ProcessResult runOn(const EmulatedDisks& disks, std::vector<std::string> argv,
                    std::size_t disk = 0) {
    // A described path that also exists on the real file system is never handed to the program:
    // the test is marked failed and a value-initialized ProcessResult comes back without anything
    // being run.
    if (!zt::test::absentFromRealFileSystem(disks.path(disk))) {
        ADD_FAILURE() << disks.path(disk) << " exists on the real file system: not run";
        return {};
    }
    // The disk's path goes last, after the options and the command, so every argv built by the
    // helpers below ends in the device.
    argv.push_back(disks.path(disk));
    return zt::test::runProgram(argv, disks.environment());
}

// Only lines ended by '\n' are kept, and a trailing piece without one is dropped: "a\nb" gives
// {"a"}, "a\n\nb\n" gives {"a", "", "b"}, and "" gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        result.push_back(text.substr(start, end - start));
        // Moving one past the newline keeps the '\n' out of the next line; two newlines in a row
        // yield an empty string between them.
        start = end + 1;
    }
    return result;
}

// ---- The preload library, seen by a driver-like probe ---------------------------------------

struct ProbeCase {
    // Steps are the probe's arguments after the path, run in order; expected is its standard
    // output, one entry per line, compared whole and in order.
    const char* name;
    json disk;
    std::vector<std::string> steps;
    std::vector<std::string> expected;
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

class Probe : public testing::TestWithParam<ProbeCase> {};

// Runs the probe's steps on the disk's made-up path with the preload.
ProcessResult probe(const EmulatedDisks& disks, const std::vector<std::string>& steps) {
    // The same guard as runOn, for disk 0 only: nothing is run on a path that exists.
    if (!zt::test::absentFromRealFileSystem(disks.path())) {
        ADD_FAILURE() << disks.path() << " exists on the real file system: not run";
        return {};
    }
    // The probe takes the path first and its steps after it, unlike runOn, which appends the path
    // last.
    std::vector<std::string> argv = {ZT_DISK_PROBE, disks.path()};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return zt::test::runProgram(argv, disks.environment());
}

// Each row builds one disk from its description alone and demands a zero exit status, so a probe
// that fails part way shows up even when its printed lines match.
TEST_P(Probe, GetsWhatAKernelAndBridgeWouldAnswer) {
    EmulatedDisks disks({GetParam().disk});
    ProcessResult result = probe(disks, GetParam().steps);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(lines(result.out), GetParam().expected) << result.err;
}

// IDENTIFY DEVICE through ATA PASS-THROUGH(16) and (12), 512 bytes in.
const std::string kIdentify16 = "sgio:85080e0000000100000000000000ec00:in:512";
const std::string kIdentify12 = "sgio:a1080e000100000000ec0000:in:512";
// The first 16 bytes of the default drive's IDENTIFY data: words 0-7.
const std::string kIdentifyStart = "data=4000ff3f00001000000000003f000000";

// In the first row, stat and fstat print size=0 as for a device node, while the size step reports
// the disk's capacity: 1000 sectors × 512 bytes = 512000. Rows with no pass-through sizes, or only
// 12, show the refused command with resid=512, meaning none of the 512 bytes asked for came in.
INSTANTIATE_TEST_SUITE_P(
    Table, Probe,
    testing::Values(
        ProbeCase{"OpensAsABlockDeviceOfItsSize",
                  {{"sectors", 1000}},
                  {"stat", "open:rn", "fstat", "size", "hdio", "close"},
                  {"stat blk 240:0 size=0", "open ok", "fstat blk 240:0 size=0", "size 512000",
                   "hdio EINVAL", "close ok"}},
        ProbeCase{"WithoutRightsOpenIsRefused",
                  {{"noRights", true}},
                  {"open:wn", "open:rn"},
                  {"open EACCES", "open EACCES"}},
        ProbeCase{"HeldPartitionsRefuseExclusiveOpensAndRescans",
                  {{"partitionsHeld", true}},
                  {"open:wxn", "open:wn", "rrpart"},
                  {"open EBUSY", "open ok", "rrpart EBUSY"}},
        ProbeCase{"ExclusiveOpenOfAFreeDisk",
                  json::object(),
                  {"open:wxn", "rrpart"},
                  {"open ok", "rrpart ok"}},
        ProbeCase{"IdentifyThroughBothSizes",
                  json::object(),
                  {"open:rn", kIdentify16, kIdentify12},
                  {"open ok",
                   "sgio ok status=00 masked=00 host=00 driver=00 resid=0 info=0 sense= " +
                       kIdentifyStart,
                   "sgio ok status=00 masked=00 host=00 driver=00 resid=0 info=0 sense= " +
                       kIdentifyStart}},
        ProbeCase{"OnlyTwelveByteCommandsPass",
                  {{"passThrough", {12}}},
                  {"open:rn", kIdentify16, kIdentify12},
                  {"open ok",
                   "sgio ok status=02 masked=01 host=00 driver=08 resid=512 info=1 "
                   "sense=7205200000000000 data=00000000000000000000000000000000",
                   "sgio ok status=00 masked=00 host=00 driver=00 resid=0 info=0 sense= " +
                       kIdentifyStart}},
        ProbeCase{
            "NoPassThroughAtAllInFixedFormat",
            {{"passThrough", json::array()}, {"sense", "fixed"}},
            {"open:rn", kIdentify16, kIdentify12},
            {"open ok",
             "sgio ok status=02 masked=01 host=00 driver=08 resid=512 info=1 "
             "sense=700005000000000a00000000200000000000 data=00000000000000000000000000000000",
             "sgio ok status=02 masked=01 host=00 driver=08 resid=512 info=1 "
             "sense=700005000000000a00000000200000000000 data=00000000000000000000000000000000"}},
        ProbeCase{"RefusedUnlockCarriesTheAtaStatusReturn",
                  {{"password", "pw"}},
                  {"open:rn", "sgio:850a060000000100000000000000f200:out:512:0000707800"},
                  {"open ok",
                   "sgio ok status=02 masked=01 host=00 driver=08 resid=0 info=1 "
                   "sense=720b001d0000000e090c000400010000000000000051 data="}},
        ProbeCase{"MalformedHeadersAreRefusedByTheKernel",
                  json::object(),
                  {"open:rn", "sgio::none:0"},
                  {"open ok", "sgio EINVAL"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The history records each open with its mode, so "open:wn" appears as "open rw" and "open:rxn" as
// "open ro excl", in the order the probe ran them.
TEST(EmulatedDisk, RescansAndOpensAreRecordedInTheState) {
    EmulatedDisks disks({json::object()});
    ProcessResult result = probe(disks, {"open:wn", "rrpart", "rrpart", "close", "open:rxn"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    json state = disks.state();
    // Each rrpart step counts one rescan, so two steps give 2, and the close between the opens
    // does not reset the count.
    EXPECT_EQ(state["rescans"], 2);
    EXPECT_EQ(state["history"],
              json({"open rw", "blkrrpart", "blkrrpart", "close", "open ro excl"}));
}

// Another process's command waits for an erase under way, as behind a real bridge, and one
// whose timeout runs out first ends with the host's timeout.
// Closing a descriptor opened for writing sets off udev's probe, whose read reaching the drive
// between SECURITY ERASE PREPARE and SECURITY ERASE UNIT disarms the erase; the block-device
// lock, held over both, keeps udev away.
struct UdevCase {
    const char* name;
    bool lock;
    const char* eraseUnit;  // the erase unit's entry in the history
    bool probeRead;         // whether the probe's read reached the drive
};

void PrintTo(const UdevCase& c, std::ostream* os) {
    *os << c.name;
}

class UdevProbe : public testing::TestWithParam<UdevCase> {};

TEST_P(UdevProbe, ReadsBetweenPrepareAndUnitUnlessTheDiskIsLocked) {
    EmulatedDisks disks({{{"password", "pw"}}});
    // Prepare (non-data, CK_COND) and unit with the factory master password (32 zero bytes).
    const std::string prepare = "sgio:8506200000000000000000000000f300:none:0";
    const std::string unit = "sgio:850a060000000100000000000000f400:out:512:0100";
    // The first write open and its close are what set off the udev probe; the second open keeps a
    // descriptor for the two security commands.
    std::vector<std::string> steps = {"open:wn", "close", "open:wn"};
    // The lock step has to come before prepare, so that it covers the whole stretch from prepare
    // through unit.
    if (GetParam().lock)
        steps.push_back("lock");
    steps.insert(steps.end(), {prepare, unit});
    ProcessResult result = probe(disks, steps);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    json history = disks.state()["history"];
    // History entries read "<cdb> <command> <status>/<error>", as lastCommand below does; the
    // row's eraseUnit picks the form the erase unit ended in.
    EXPECT_THAT(history, testing::Contains(GetParam().eraseUnit)) << history.dump();
    // The probe's read is counted exactly: once when nothing locked the disk, never when the lock
    // was held.
    EXPECT_EQ(std::count(history.begin(), history.end(), "udev probe read"),
              GetParam().probeRead ? 1 : 0)
        << history.dump();
}

// Just the lock differs between the two rows, and with it whether the erase unit keeps its arming.
INSTANTIATE_TEST_SUITE_P(
    Table, UdevProbe,
    testing::Values(UdevCase{"UnlockedDiskLosesItsArmedErase", false, "ata16 f4 51/04", true},
                    UdevCase{"LockedDiskKeepsIt", true, "ata16 f4 50/00", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmulatedDisk, CommandsOfOtherProcessesWaitForTheErase) {
    ASSERT_FALSE(zt::test::findProgram("hdparm").empty());
    // A 2-second erase gives the second process time to send its commands while the erase is still
    // under way.
    EmulatedDisks disks({{{"password", "pw"}, {"eraseSeconds", 2}, {"eraseTimeWord", 1}}});
    ProcessResult erase;
    // The thread writes erase by reference; the main thread reads it only after join.
    std::thread eraser([&] { erase = runOn(disks, {"hdparm", "--security-erase", "pw"}); });
    // Polls the shared state for up to 500 × 10 ms = 5 s, so the probe starts only once the erase
    // is running.
    for (int i = 0; i < 500 && disks.state()["erasing"] != true; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(disks.state()["erasing"], true);
    // The first IDENTIFY may wait 50 ms and so runs out while the erase holds the drive; the
    // second may wait 20000 ms and so outlasts the 2-second erase.
    ProcessResult probed =
        probe(disks, {"open:rn", "timeout:50", kIdentify16, "timeout:20000", kIdentify16});
    eraser.join();
    EXPECT_EQ(erase.exitStatus, 0) << erase.err;
    // Five lines: the open, the two timeout steps and the two commands, which puts the commands'
    // results at indexes 2 and 4.
    ASSERT_EQ(lines(probed.out).size(), 5u) << probed.err;
    EXPECT_THAT(lines(probed.out)[2], HasSubstr("sgio ok status=00 masked=00 host=03"));
    EXPECT_THAT(lines(probed.out)[4], HasSubstr("host=00"));
    EXPECT_THAT(lines(probed.out)[4], HasSubstr(kIdentifyStart));
    json history = disks.state()["history"];
    // at gives the index of the last matching entry, or -1 when there is none, so the first check
    // makes sure the erase unit is there before the others are ordered against it.
    auto at = [&](const std::string& entry) {  // the last time it happened
        for (int i = int(history.size()) - 1; i >= 0; --i) {
            if (history[std::size_t(i)] == entry)
                return i;
        }
        return -1;
    };
    EXPECT_GE(at("ata16 f4 50/00"), 0);
    EXPECT_GT(at("erase done"), at("ata16 f4 50/00"));
    // The last successful IDENTIFY falling after "erase done" shows the waiting command reached
    // the drive only once the erase had ended.
    EXPECT_GT(at("ata16 ec 50/00"), at("erase done")) << history.dump();
    EXPECT_EQ(disks.state()["erased"], true);
}

TEST(EmulatedDisk, PathsThatAreNotDescribedReachTheRealFileSystem) {
    EmulatedDisks disks({json::object()});
    // A path under the emulated directory that no description names falls through to the real file
    // system, where it does not exist, so both calls give ENOENT.
    ProcessResult result = zt::test::runProgram(
        {ZT_DISK_PROBE, "/dev/zt-emulated/not-described", "stat", "open:rn"}, disks.environment());
    EXPECT_EQ(lines(result.out), (std::vector<std::string>{"stat ENOENT", "open ENOENT"}));
}

TEST(EmulatedDisk, ADescriptionWithAPathThatExistsIsRefused) {
    // The constructor throws rather than emulating a path that exists, which keeps the preload
    // from standing in front of a real file.
    EXPECT_THROW(EmulatedDisks({{{"path", "/dev/null"}}}), std::runtime_error);
}

// ---- hdparm -I reads the IDENTIFY data ------------------------------------------------------

struct IdentifyCase {
    const char* name;
    json disk;
    // Every string in present has to appear somewhere in hdparm -I's output; options default to
    // none.
    std::vector<std::string> present;
    std::vector<std::string> options = {};  // hdparm's, before -I
};

void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.name;
}

class HdparmIdentify : public testing::TestWithParam<IdentifyCase> {};

TEST_P(HdparmIdentify, ShowsTheDrivesStringsAndSecurityState) {
    ASSERT_FALSE(zt::test::findProgram("hdparm").empty())
        << "hdparm is missing: scripts/install-deps.sh installs it";
    // Model, serial and firmware are set the same way for every row, so the four checks of strings
    // and checksum hold across the whole table.
    json disk = GetParam().disk;
    disk["model"] = "ZT EMULATED MODEL 7";
    disk["serial"] = "ZTSERIAL0042";
    disk["firmware"] = "ZT01";
    EmulatedDisks disks({disk});
    std::vector<std::string> argv = {"hdparm"};
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    argv.push_back("-I");
    ProcessResult result = runOn(disks, argv);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Model Number:       ZT EMULATED MODEL 7 "));
    EXPECT_THAT(result.out, HasSubstr("Serial Number:      ZTSERIAL0042"));
    EXPECT_THAT(result.out, HasSubstr("Firmware Revision:  ZT01"));
    EXPECT_THAT(result.out, HasSubstr("Checksum: correct"));
    for (const std::string& line : GetParam().present) EXPECT_THAT(result.out, HasSubstr(line));
}

// The erase time words come out in units of 2 minutes: 12 gives "24min"; 0x812C has its top bit
// set and a low part of 0x12C = 300, so 600min; an enhanced word of 5 gives 10min. Without a
// masterPasswordId the revision code shows as 65534, and with 4660 it shows 4660.
INSTANTIATE_TEST_SUITE_P(
    Table, HdparmIdentify,
    testing::Values(
        IdentifyCase{"Locked",
                     {{"password", "pw"}, {"eraseTimeWord", 12}},
                     {"\t\tsupported\n", "\t\tenabled\n", "\t\tlocked\n", "\tnot\tfrozen\n",
                      "\tnot\texpired: security count\n", "\tnot\tsupported: enhanced erase\n",
                      "\tSecurity level high\n", "\t24min for SECURITY ERASE UNIT.",
                      "Master password revision code = 65534"}},
        IdentifyCase{"UnlockedAtLevelMaximumWithOwnMasterId",
                     {{"password", "pw"},
                      {"security", "unlocked"},
                      {"level", "maximum"},
                      {"masterPasswordId", 4660}},
                     {"\t\tenabled\n", "\tnot\tlocked\n", "\tSecurity level maximum\n",
                      "Master password revision code = 4660"}},
        IdentifyCase{"FrozenWithoutPassword",
                     {{"security", "frozen"}},
                     {"\tnot\tenabled\n", "\tnot\tlocked\n", "\t\tfrozen\n"}},
        IdentifyCase{"AttemptsUsedUp",
                     {{"password", "pw"}, {"attemptsLeft", 0}},
                     {"\t\tlocked\n", "\t\texpired: security count\n"}},
        IdentifyCase{
            "ExtendedEraseTimeAndEnhancedErase",
            {{"eraseTimeWord", 0x812C}, {"enhancedErase", true}, {"enhancedEraseTimeWord", 5}},
            {"\t\tsupported: enhanced erase\n",
             "\t600min for SECURITY ERASE UNIT. 10min for ENHANCED SECURITY ERASE "
             "UNIT."}},
        IdentifyCase{"ThroughTwelveByteCommandsInFixedFormat",
                     {{"password", "pw"}, {"passThrough", {12}}, {"sense", "fixed"}},
                     {"\t\tlocked\n"},
                     {"--prefer-ata12"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hdparm works the security feature set --------------------------------------------------

struct Bridge {
    const char* name;
    // passThrough lists the CDB sizes the bridge accepts; sense picks descriptor or fixed format
    // sense data.
    json passThrough;
    const char* sense;
    std::vector<std::string> options;  // hdparm's, before the command
    const char* cdb;                   // "ata16" or "ata12": what the drive receives
};

void PrintTo(const Bridge& c, std::ostream* os) {
    *os << c.name;
}

class HdparmSecurity : public testing::TestWithParam<Bridge> {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no case goes ahead without
        // hdparm.
        ASSERT_FALSE(zt::test::findProgram("hdparm").empty())
            << "hdparm is missing: scripts/install-deps.sh installs it";
    }

    // The bridge's sizes and sense format are merged into each description, and the erase fields
    // are overridden so that every erase here lasts 0.2 s, whatever the caller passed.
    json disk(json fields) const {
        fields["passThrough"] = GetParam().passThrough;
        fields["sense"] = GetParam().sense;
        fields["eraseSeconds"] = 0.2;
        fields["eraseTimeWord"] = 1;
        return fields;
    }

    // The bridge's options go before the test's own arguments, and runOn then appends the path.
    ProcessResult hdparm(const EmulatedDisks& disks, std::vector<std::string> args) const {
        std::vector<std::string> argv = {"hdparm"};
        argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
        argv.insert(argv.end(), args.begin(), args.end());
        return runOn(disks, argv);
    }

    // The last ATA command the drive saw, as "<cdb> <command> <status>/<error>".
    static std::string lastCommand(const json& state) {
        // Only entries starting "ata1" (ata12 or ata16) count, and entries containing "refused"
        // are skipped; with no such entry the result is an empty string.
        std::string last;
        for (const auto& entry : state["history"]) {
            std::string text = entry.get<std::string>();
            if (text.rfind("ata1", 0) == 0 && text.find("refused") == std::string::npos)
                last = text;
        }
        return last;
    }

    bool fixedSense() const { return std::string(GetParam().sense) == "fixed"; }
};

TEST_P(HdparmSecurity, WrongUnlockUsesAnAttemptAndTheRightOneUnlocks) {
    EmulatedDisks disks({disk({{"password", "secret"}})});
    ProcessResult wrong = hdparm(disks, {"--security-unlock", "wrong"});
    // hdparm reads the ATA status only from descriptor format sense data: with fixed format it
    // takes the refusal for success, and only the drive's state tells.
    if (!fixedSense()) {
        EXPECT_NE(wrong.exitStatus, 0);
    }
    json state = disks.state();
    EXPECT_EQ(state["security"], "locked");
    // One wrong unlock takes the count from 5 to 4; the right one that follows leaves it at 4
    // rather than restoring it.
    EXPECT_EQ(state["attemptsLeft"], 4);
    EXPECT_EQ(lastCommand(state), std::string(GetParam().cdb) + " f2 51/04");

    ProcessResult right = hdparm(disks, {"--security-unlock", "secret"});
    EXPECT_EQ(right.exitStatus, 0) << right.err;
    state = disks.state();
    EXPECT_EQ(state["security"], "unlocked");
    EXPECT_EQ(state["attemptsLeft"], 4);
    EXPECT_EQ(lastCommand(state), std::string(GetParam().cdb) + " f2 50/00");
}

TEST_P(HdparmSecurity, FiveWrongUnlocksExpireTheCounter) {
    EmulatedDisks disks({disk({{"password", "secret"}})});
    // The five wrong unlocks' exit statuses go unchecked; only the drive's state afterwards is
    // tested.
    for (int i = 0; i < 5; ++i) hdparm(disks, {"--security-unlock", "wrong"});
    ProcessResult right = hdparm(disks, {"--security-unlock", "secret"});
    if (!fixedSense()) {
        EXPECT_NE(right.exitStatus, 0);
    }
    json state = disks.state();
    EXPECT_EQ(state["attemptsLeft"], 0);
    // With the count at 0 even the right password leaves the drive locked, until powerCycle brings
    // the attempts back and the same unlock then succeeds.
    EXPECT_EQ(state["security"], "locked");
    EXPECT_THAT(hdparm(disks, {"-I"}).out, HasSubstr("\t\texpired: security count\n"));
    disks.powerCycle();
    EXPECT_EQ(hdparm(disks, {"--security-unlock", "secret"}).exitStatus, 0);
    EXPECT_EQ(disks.state()["security"], "unlocked");
}

TEST_P(HdparmSecurity, SetPasswordDisableAndEraseWithTheUserPassword) {
    EmulatedDisks disks({disk(json::object())});
    // Setting a password leaves the drive unlocked, and only the power cycle that follows locks
    // it.
    ProcessResult set = hdparm(disks, {"--user-master", "u", "--security-set-pass", "pw1"});
    EXPECT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_EQ(disks.state()["security"], "unlocked");
    EXPECT_EQ(disks.state()["passwordSet"], true);

    disks.powerCycle();
    EXPECT_EQ(disks.state()["security"], "locked");
    EXPECT_THAT(hdparm(disks, {"-I"}).out, HasSubstr("\t\tlocked\n"));

    ProcessResult disable = hdparm(disks, {"--user-master", "u", "--security-disable", "pw1"});
    EXPECT_EQ(disable.exitStatus, 0) << disable.err;
    EXPECT_EQ(disks.state()["security"], "disabled");

    ASSERT_EQ(hdparm(disks, {"--user-master", "u", "--security-set-pass", "pw2"}).exitStatus, 0);
    // Erasing with the user password clears it: security goes back to disabled, erases counts 1,
    // and erasing is false once hdparm has returned.
    ProcessResult erase = hdparm(disks, {"--user-master", "u", "--security-erase", "pw2"});
    EXPECT_EQ(erase.exitStatus, 0) << erase.err;
    json state = disks.state();
    EXPECT_EQ(state["erased"], true);
    EXPECT_EQ(state["erases"], 1);
    EXPECT_EQ(state["security"], "disabled");
    EXPECT_EQ(state["erasing"], false);
    EXPECT_EQ(lastCommand(state), std::string(GetParam().cdb) + " f4 50/00");
}

TEST_P(HdparmSecurity, MasterPasswordErasesALockedDriveAtLevelMaximum) {
    EmulatedDisks disks(
        {disk({{"password", "user"}, {"masterPassword", "factory"}, {"level", "maximum"}})});
    // At level maximum the master password cannot unlock: the drive stays locked and the try costs
    // an attempt, 5 to 4, yet the erase with the same password succeeds and leaves the drive
    // disabled.
    hdparm(disks, {"--user-master", "m", "--security-unlock", "factory"});
    EXPECT_EQ(disks.state()["security"], "locked");  // the master may only erase
    EXPECT_EQ(disks.state()["attemptsLeft"], 4);
    ProcessResult erase = hdparm(disks, {"--user-master", "m", "--security-erase", "factory"});
    EXPECT_EQ(erase.exitStatus, 0) << erase.err;
    EXPECT_EQ(disks.state()["erased"], true);
    EXPECT_EQ(disks.state()["security"], "disabled");
}

// hdparm's enhanced erase sets word 0 bit 1 of the erase unit's block: a drive that offers the
// enhanced erase carries it out, one that does not aborts it and keeps its password.
TEST_P(HdparmSecurity, EnhancedEraseOnlyWhereTheDriveOffersIt) {
    // Each pass builds a fresh disk, so the erase or refusal of the first pass cannot carry over
    // into the second.
    for (bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        EmulatedDisks disks({disk({{"password", "pw"}, {"enhancedErase", offered}})});
        EXPECT_THAT(hdparm(disks, {"-I"}).out,
                    HasSubstr(offered ? "\t\tsupported: enhanced erase\n"
                                      : "\tnot\tsupported: enhanced erase\n"));
        ProcessResult erase =
            hdparm(disks, {"--user-master", "u", "--security-erase-enhanced", "pw"});
        json state = disks.state();
        EXPECT_EQ(state["erased"], offered) << erase.err;
        EXPECT_EQ(state["eraseEnhanced"], offered);
        EXPECT_EQ(state["passwordSet"], !offered);
        EXPECT_EQ(lastCommand(state),
                  std::string(GetParam().cdb) + (offered ? " f4 50/00" : " f4 51/04"));
        // With fixed format sense hdparm cannot see a refusal, as noted above, so its exit status
        // is checked only where the erase went through or the sense is in descriptor format.
        if (offered || !fixedSense()) {
            EXPECT_EQ(erase.exitStatus == 0, offered) << erase.err;
        }
    }
}

// Two bridges take both CDB sizes and two take only 12 bytes, each in both sense formats; the
// 12-only ones need --prefer-ata12, and the drive then sees ata12.
INSTANTIATE_TEST_SUITE_P(
    Bridges, HdparmSecurity,
    testing::Values(Bridge{"Ata16Descriptor", {16, 12}, "descriptor", {}, "ata16"},
                    Bridge{"Ata16Fixed", {16, 12}, "fixed", {}, "ata16"},
                    Bridge{"Ata12OnlyDescriptor", {12}, "descriptor", {"--prefer-ata12"}, "ata12"},
                    Bridge{"Ata12OnlyFixed", {12}, "fixed", {"--prefer-ata12"}, "ata12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HdparmFrozen, SecurityCommandsOfAFrozenDriveAreRefused) {
    ASSERT_FALSE(zt::test::findProgram("hdparm").empty());
    // The frozen drive has a password, so the erase with it would go through were the freeze not
    // in the way.
    EmulatedDisks disks({{{"password", "pw"}, {"security", "frozen"}}});
    ProcessResult set = runOn(disks, {"hdparm", "--security-set-pass", "new"});
    EXPECT_NE(set.exitStatus, 0);
    ProcessResult erase = runOn(disks, {"hdparm", "--security-erase", "pw"});
    EXPECT_NE(erase.exitStatus, 0);
    json state = disks.state();
    EXPECT_EQ(state["security"], "frozen");
    EXPECT_EQ(state["erased"], false);
    // The refused set-password entry must be in the history, while no erase unit may appear in its
    // accepted form.
    EXPECT_THAT(state["history"].dump(), HasSubstr("\"ata16 f1 51/04\""));
    EXPECT_THAT(state["history"].dump(), Not(HasSubstr("f4 50/00")));
}

}  // namespace
