// zantrel-unlock --list, end to end on the installed binary: each security state as the
// simulated bridge and the SAT driver (on an emulated disk) report it, in JSON and in words; the
// exit statuses; the refused command lines; that nothing but IDENTIFY DEVICE reaches a drive;
// and hdparm, on the same emulated disk, agreeing with the list on every field it shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/emulated_disk.h"
#include "support/run_utility.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using zt::test::EmulatedDisks;
using zt::test::Outcome;
using zt::test::ProcessResult;
using zt::test::RunSpec;

// The security object of a drive with the feature set and no password, no estimates, with the
// fields of `changes` put in.
json security(const json& changes = json::object()) {
    // The defaults describe a drive that offers the feature with no password set: no level and no
    // estimates.
    json fields = {{"supported", true},
                   {"enabled", false},
                   {"locked", false},
                   {"frozen", false},
                   {"attemptsExpired", false},
                   {"level", nullptr},
                   {"enhancedEraseSupported", false},
                   {"eraseMinutes", nullptr},
                   {"eraseLonger", false},
                   {"enhancedEraseMinutes", nullptr},
                   {"enhancedEraseLonger", false}};
    // update replaces whole top-level keys. For example, security({{"enabled", true}}) is the
    // defaults with enabled turned on.
    fields.update(changes);
    return fields;
}

// The list on the simulated machine with these bridges.
Outcome listSimulated(const json& bridges, std::vector<std::string> options = {"--json"}) {
    // The machine holds only the given bridges. The arguments are --list followed by options,
    // which default to --json.
    RunSpec spec;
    spec.machine = {{"bridges", bridges}};
    spec.arguments = {"--list"};
    spec.arguments.insert(spec.arguments.end(), options.begin(), options.end());
    return zt::test::runUtility(spec);
}

// ---- The simulated bridge, one drive per state ------------------------------------------------

struct SimulatedCase {
    const char* name;
    // The bridge as written into the machine file. The test adds its name.
    json bridge;
    // The security object the list must report for that bridge.
    json security;
    std::uint64_t capacityBytes = 1000204886016;  // the drive model's own
};

void PrintTo(const SimulatedCase& c, std::ostream* os) {
    *os << c.name;
}

class SimulatedState : public testing::TestWithParam<SimulatedCase> {};

// Each bridge is named bridge7. The expected entry gives bridge7 as both node and serial.
TEST_P(SimulatedState, IsListedAsTheDriveReportsIt) {
    const SimulatedCase& c = GetParam();
    json bridge = c.bridge;
    bridge["name"] = "bridge7";
    Outcome run = listSimulated(json::array({bridge}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    json expected = json::array({{{"node", "bridge7"},
                                  {"readable", true},
                                  {"model", "ZANTREL SIMULATED DISK"},
                                  {"serial", "bridge7"},
                                  {"capacityBytes", c.capacityBytes},
                                  {"security", c.security}}});
    // Both sides are parsed, so key order and spacing in the output do not matter.
    EXPECT_EQ(json::parse(run.out), expected) << run.out;
    EXPECT_EQ(run.err, "");
    // Nothing was opened or sent on the bridge's bus: the drive's IDENTIFY data alone was read.
    EXPECT_EQ(run.openingCheck + run.busLog, "");
}

// The estimates run in two-minute steps: 12 gives 24, 60 gives 120 and 300 gives 600. A 0 gives
// null. The short format's top value, 255, reads as "more than 508" (254 × 2) with eraseLonger
// set.
INSTANTIATE_TEST_SUITE_P(
    States, SimulatedState,
    testing::Values(
        SimulatedCase{"Disabled", json::object(), security()},
        SimulatedCase{"Unlocked",
                      {{"password", "pw"}, {"security", "unlocked"}, {"eraseTime", 12}},
                      security({{"enabled", true}, {"level", "high"}, {"eraseMinutes", 24}})},
        SimulatedCase{"Locked",
                      {{"password", "pw"}, {"security", "locked"}},
                      security({{"enabled", true}, {"locked", true}, {"level", "high"}})},
        SimulatedCase{"AttemptsUsedUp",
                      {{"password", "pw"}, {"attemptsLeft", 0}},
                      security({{"enabled", true},
                                {"locked", true},
                                {"attemptsExpired", true},
                                {"level", "high"}})},
        SimulatedCase{"Frozen",
                      {{"password", "pw"}, {"security", "frozen"}},
                      security({{"enabled", true}, {"frozen", true}, {"level", "high"}})},
        SimulatedCase{"MaximumLevel",
                      {{"password", "pw"}, {"security", "unlocked"}, {"level", "maximum"}},
                      security({{"enabled", true}, {"level", "maximum"}})},
        SimulatedCase{"EnhancedEraseWithBothTimes",
                      {{"enhancedErase", true},
                       {"eraseTime", 60},
                       {"enhancedEraseTime", 300},
                       {"capacityBytes", 500107862016}},
                      security({{"enhancedEraseSupported", true},
                                {"eraseMinutes", 120},
                                {"enhancedEraseMinutes", 600}}),
                      500107862016},
        SimulatedCase{"NoEstimateIsNull",
                      {{"enhancedErase", true}, {"eraseTime", 0}},
                      security({{"enhancedEraseSupported", true}})},
        SimulatedCase{
            "MoreThanTheShortFormatSays",
            {{"eraseTime", 255}, {"enhancedEraseTime", 4}},
            security({{"eraseMinutes", 508}, {"eraseLonger", true}, {"enhancedEraseMinutes", 8}})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- In words ---------------------------------------------------------------------------------

TEST(ListInWords, TwoDrivesLineByLine) {
    // left shows attempts used up with estimate 12, giving "about 24 minutes". right is frozen at
    // level maximum with 255, giving "more than 508 minutes", and enhanced 300, giving "about 600
    // minutes".
    json bridges = json::array({{{"name", "left"},
                                 {"password", "pw"},
                                 {"attemptsLeft", 0},
                                 {"eraseTime", 12},
                                 {"capacityBytes", 500107862016}},
                                {{"name", "right"},
                                 {"password", "pw"},
                                 {"security", "frozen"},
                                 {"level", "maximum"},
                                 {"enhancedErase", true},
                                 {"eraseTime", 255},
                                 {"enhancedEraseTime", 300}}});
    // No --json, so the list is printed in words, one line per drive.
    Outcome run = listSimulated(bridges, {});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The gigabyte figure is the byte count divided by 10^9 and shown to one decimal: 500107862016
    // gives 500.1 GB.
    EXPECT_EQ(run.out,
              "left: ZANTREL SIMULATED DISK, serial left, 500.1 GB (500107862016 bytes); locked, "
              "attempts used up (switch the drive off and on to try again); security level high; "
              "enhanced erase not offered; erase time: about 24 minutes, enhanced: no estimate\n"
              "right: ZANTREL SIMULATED DISK, serial right, 1000.2 GB (1000204886016 bytes); "
              "password set, unlocked, frozen (no security command until the drive is switched "
              "off and on, or reconnected); security level maximum; enhanced erase offered; "
              "erase time: more than 508 minutes, enhanced: about 600 minutes\n");
    EXPECT_EQ(run.err, "");
}

// ---- Exit statuses and refused command lines ---------------------------------------------------

struct StatusCase {
    const char* name;
    json bridges;
    std::vector<std::string> options;  // after --list
    int status;
    std::string out;  // whole
    std::string err;  // a part
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class ListStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ListStatus, SaysWhatWentWrong) {
    const StatusCase& c = GetParam();
    Outcome run = listSimulated(c.bridges, c.options);
    // On a wrong status the message shows standard error, which usually says why.
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    // HasSubstr with an empty c.err matches anything, so the unreadable-drive case puts no demand
    // on standard error.
    EXPECT_THAT(run.err, HasSubstr(c.err));
}

// Begins with a newline: the refusal sentence must end its line just before the help pointer.
const std::string kTryHelp = "\nTry 'zantrel-unlock --help' for more information.\n";

// As this table shows, no drive gives 10, an unreadable drive gives 11 and a refused command line
// gives 2. NoDriveAsJson still prints an empty array on standard output.
INSTANTIATE_TEST_SUITE_P(
    Table, ListStatus,
    testing::Values(
        StatusCase{"NoDrive", json::array(), {}, 10, "", "zantrel-unlock: no drive was found\n"},
        StatusCase{"NoDriveAsJson", json::array(), {"--json"}, 10, "[]\n", "no drive was found"},
        // A bridge whose IDENTIFY fails (its test selector forced to fail) is named; the
        // others are listed all the same.
        StatusCase{
            "ADriveThatCannotBeRead",
            json::array({{{"name", "gone"}, {"fail", {{"0", "0xe00002c0"}}}}, {{"name", "here"}}}),
            {},
            11,
            "gone: could not be read\nhere: ZANTREL SIMULATED DISK, serial here, 1000.2 GB "
            "(1000204886016 bytes); no password set; enhanced erase not offered; erase "
            "time: no estimate, enhanced: no estimate\n",
            ""},
        StatusCase{"ListWithDesktop",
                   json::array(),
                   {"--desktop"},
                   2,
                   "",
                   "--list prints the drives and shows no window: --desktop does not go with it" +
                       kTryHelp},
        StatusCase{"ListWithTerminal",
                   json::array(),
                   {"--terminal"},
                   2,
                   "",
                   "--terminal does not go with it" + kTryHelp},
        StatusCase{"ListWithMasterPasswordFile",
                   json::array(),
                   {"--master-password-file", "/nonexistent"},
                   2,
                   "",
                   "--master-password-file does not go with it" + kTryHelp}),
    [](const auto& info) { return std::string(info.param.name); });

// The forced failure is given as the number 1 rather than a code string. The drive is still
// listed, with every field but node and readable null.
TEST(ListStatus, TheUnreadableDriveIsNullInJson) {
    Outcome run = listSimulated(json::array({{{"name", "gone"}, {"fail", {{"0", 1}}}}}));
    EXPECT_EQ(run.exitStatus, 11);
    EXPECT_EQ(json::parse(run.out), json::array({{{"node", "gone"},
                                                  {"readable", false},
                                                  {"model", nullptr},
                                                  {"serial", nullptr},
                                                  {"capacityBytes", nullptr},
                                                  {"security", nullptr}}}));
}

// ---- The SAT driver on an emulated disk, and hdparm on the same disk ----------------------------

struct DiskCase {
    const char* name;
    json disk;
    json entry;  // the fields of the list's entry besides node and readable
};

void PrintTo(const DiskCase& c, std::ostream* os) {
    *os << c.name;
}

// node and readable are left out because they depend on the disk's path and are added in the test.
// The defaults give a capacity of 1953525168 sectors of 512 bytes.
json entry(const json& security, std::uint64_t capacityBytes = 1000204886016,
           const std::string& model = "ZANTREL EMULATED DISK",
           const std::string& serial = "ZT0000000001") {
    return {{"model", model},
            {"serial", serial},
            {"capacityBytes", capacityBytes},
            {"security", security}};
}

// The same disks feed both the list test and the hdparm comparison. 0x802c has its top bit set and
// low bits 44, giving 88 minutes. 0xffff gives "more than 65532". sectors × 512 gives each
// capacity, for example 78165360 × 512 = 40020664320.
const std::vector<DiskCase> kDiskCases = {
    {"Disabled", json::object(), entry(security())},
    {"LockedWithAnEstimate",
     {{"password", "secret"}, {"eraseTimeWord", 12}},
     entry(
         security({{"enabled", true}, {"locked", true}, {"level", "high"}, {"eraseMinutes", 24}}))},
    {"UnlockedMaximumWithEnhancedErase",
     {{"password", "secret"},
      {"security", "unlocked"},
      {"level", "maximum"},
      {"enhancedErase", true},
      {"eraseTimeWord", 255},
      {"enhancedEraseTimeWord", 0x802c},
      {"sectors", 976773168}},
     entry(security({{"enabled", true},
                     {"level", "maximum"},
                     {"enhancedEraseSupported", true},
                     {"eraseMinutes", 508},
                     {"eraseLonger", true},
                     {"enhancedEraseMinutes", 88}}),
           500107862016)},
    {"AttemptsUsedUp",
     {{"password", "secret"}, {"attemptsLeft", 0}, {"enhancedEraseTimeWord", 5}},
     entry(security({{"enabled", true},
                     {"locked", true},
                     {"attemptsExpired", true},
                     {"level", "high"},
                     {"enhancedEraseMinutes", 10}}))},
    {"FrozenWithTheLongestExtendedEstimate",
     {{"password", "secret"},
      {"security", "frozen"},
      {"eraseTimeWord", 0xffff},
      {"model", "ACME  SLOW DISK"},
      {"serial", "A1"},
      {"sectors", 78165360}},
     entry(security({{"enabled", true},
                     {"frozen", true},
                     {"level", "high"},
                     {"eraseMinutes", 65532},
                     {"eraseLonger", true}}),
           40020664320, "ACME  SLOW DISK", "A1")},
};

// The list of the first emulated disk, named with --device, by the driver in this process.
Outcome listDisk(const EmulatedDisks& disks, bool asJson = true) {
    RunSpec spec;
    // No simulated machine: the disks' environment alone tells the utility where the emulated disk
    // is.
    spec.useMachine = false;
    spec.environment = disks.environment();
    // The SAT driver runs inside the utility's own process.
    spec.environment["ZANTREL_HELPER"] = "in-process";
    spec.arguments = {"--list", "--device", disks.path()};
    if (asJson)
        spec.arguments.push_back("--json");
    return zt::test::runUtility(spec);
}

class EmulatedDisk : public testing::TestWithParam<DiskCase> {};

TEST_P(EmulatedDisk, IsListedAsItsIdentifyDataSaysAndIsSentNothingElse) {
    const DiskCase& c = GetParam();
    EmulatedDisks disks({c.disk});
    Outcome run = listDisk(disks);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    json expected = c.entry;
    // The node reported is the path given with --device.
    expected["node"] = disks.path();
    expected["readable"] = true;
    EXPECT_EQ(json::parse(run.out), json::array({expected})) << run.out;
    // IDENTIFY DEVICE (0xec) is all that reached the drive, and it is as it was.
    const json state = disks.state();  // kept: the loop runs over a part of it
    // Only entries beginning with "ata" are checked. Each must be a 12- or 16-byte ATA
    // pass-through carrying command ec.
    for (const auto& step : state["history"]) {
        std::string text = step.get<std::string>();
        if (text.rfind("ata", 0) == 0) {
            EXPECT_THAT(text, testing::MatchesRegex("ata1[26] ec .*")) << text;
        }
    }
    // The attempts counter must be unchanged. Where a case sets no attemptsLeft, the disk must
    // still report 5.
    EXPECT_EQ(disks.state()["attemptsLeft"], c.disk.value("attemptsLeft", 5));
}

INSTANTIATE_TEST_SUITE_P(Disks, EmulatedDisk, testing::ValuesIn(kDiskCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk that cannot be opened is named and the status says so.
TEST(EmulatedDiskStatus, ADiskThatCannotBeOpenedCannotBeRead) {
    // A disk the utility cannot open. Without --json the result is one line naming the path, and
    // the status is 11.
    EmulatedDisks disks({{{"noRights", true}}});
    Outcome run = listDisk(disks, false);
    EXPECT_EQ(run.exitStatus, 11) << run.err;
    EXPECT_EQ(run.out, disks.path() + ": could not be read\n");
}

// What `hdparm -I` shows of the drive, in the list's fields: the model, serial and capacity,
// and the security section (the level only where a password is set, each time only where the
// drive gives one).
json hdparmFields(const std::string& text) {
    // Returns the first capture group of the first match, or an empty string when there is none.
    auto find = [&](const std::string& pattern) {
        std::smatch m;
        return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
    };
    // Three states, so a line hdparm does not print differs from a flag it shows as clear.
    auto flag = [&](const std::string& what) {
        // "\t\t<what>" is set, "\tnot\t<what>" clear.
        if (text.find("\n\t\t" + what + "\n") != std::string::npos)
            return json(true);
        if (text.find("\n\tnot\t" + what + "\n") != std::string::npos)
            return json(false);
        return json("absent");
    };
    auto minutes = [&](const std::string& unit) {
        // Keeps a value such as "508" or "more than 508" as text, to be compared with
        // inHdparmTerms' wording. No such line gives null.
        std::string found = find("(?:^|[. \t])((?:more than )?[0-9]+)min for " + unit + "\\.");
        return found.empty() ? json(nullptr) : json(found);
    };
    // The LBA48 sector count is preferred, and the 28-bit count is used only when hdparm shows no
    // LBA48 line.
    std::string sectors = find("LBA48  user addressable sectors: *([0-9]+)");
    if (sectors.empty())
        sectors = find("LBA    user addressable sectors: *([0-9]+)");
    // The capacity is sectors × logical sector size, for example 976773168 × 512 = 500107862016.
    // It is null if either is missing.
    std::string sectorSize = find("Logical  Sector size: *([0-9]+) bytes");
    // The keys match what inHdparmTerms builds from the list, so the two objects can be compared
    // whole.
    json security = {{"supported", flag("supported")},
                     {"enabled", flag("enabled")},
                     {"locked", flag("locked")},
                     {"frozen", flag("frozen")},
                     {"attemptsExpired", flag("expired: security count")},
                     {"enhancedEraseSupported", flag("supported: enhanced erase")},
                     {"level", find("Security level (high|maximum)")},
                     {"erase", minutes("SECURITY ERASE UNIT")},
                     {"enhancedErase", minutes("ENHANCED SECURITY ERASE UNIT")}};
    // The captures stop at the last non-space character, trimming hdparm's trailing padding while
    // keeping inner spaces, as in "ACME  SLOW DISK".
    return {{"model", find("Model Number: *([^\n]*[^ \n]) *\n")},
            {"serial", find("Serial Number: *([^\n]*[^ \n]) *\n")},
            {"capacityBytes", sectors.empty() || sectorSize.empty()
                                  ? json(nullptr)
                                  : json(std::stoull(sectors) * std::stoull(sectorSize))},
            {"security", security}};
}

// The list's entry in hdparm's terms: the level blank without a password, as hdparm leaves it
// out; a time "N" or "more than N", or absent.
json inHdparmTerms(const json& listed) {
    const json& s = listed["security"];
    // A null estimate stays null. Otherwise the number is prefixed with "more than " when the
    // matching flag is set, so 508 with eraseLonger becomes "more than 508".
    auto minutes = [&](const char* field, const char* longer) {
        if (s[field].is_null())
            return json(nullptr);
        return json((s[longer].get<bool>() ? "more than " : "") +
                    std::to_string(s[field].get<int>()));
    };
    json security = s;
    // A null level becomes "", which is what find returns when hdparm prints no level line.
    security["level"] = s["level"].is_null() ? "" : s["level"].get<std::string>();
    security["erase"] = minutes("eraseMinutes", "eraseLonger");
    security["enhancedErase"] = minutes("enhancedEraseMinutes", "enhancedEraseLonger");
    // These fields exist only in the list. Removing them leaves the same keys as hdparmFields.
    for (const char* field :
         {"eraseMinutes", "eraseLonger", "enhancedEraseMinutes", "enhancedEraseLonger"})
        security.erase(field);
    return {{"model", listed["model"]},
            {"serial", listed["serial"]},
            {"capacityBytes", listed["capacityBytes"]},
            {"security", security}};
}

class HdparmPeerOfTheList : public testing::TestWithParam<DiskCase> {};

TEST_P(HdparmPeerOfTheList, HdparmAgreesOnEveryFieldItShows) {
    // A missing hdparm makes the test fail rather than be skipped.
    ASSERT_FALSE(zt::test::findProgram("hdparm").empty())
        << "hdparm is missing: scripts/install-deps.sh installs it";
    EmulatedDisks disks({GetParam().disk});
    // The path must not exist on the real file system, so hdparm can reach only the emulated disk
    // that the environment provides.
    ASSERT_TRUE(zt::test::absentFromRealFileSystem(disks.path()));
    Outcome run = listDisk(disks);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // hdparm runs with the same environment as the utility, so both read the same emulated disk.
    ProcessResult hdparm =
        zt::test::runProgram({"hdparm", "-I", disks.path()}, disks.environment());
    // Without a security section every flag would read "absent" and the comparison would fail with
    // less to go on.
    ASSERT_THAT(hdparm.out, HasSubstr("Security:")) << hdparm.err;
    // at(0) throws if the list came out empty.
    json listed = json::parse(run.out).at(0);
    EXPECT_EQ(hdparmFields(hdparm.out), inHdparmTerms(listed)) << hdparm.out << run.out;
}

INSTANTIATE_TEST_SUITE_P(Disks, HdparmPeerOfTheList, testing::ValuesIn(kDiskCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
