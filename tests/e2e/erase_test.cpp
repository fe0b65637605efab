// The secure erase, end to end in virtual time: the warning with the drive's estimate, the
// worker, the progress window, the completion notice in front and in the background, the
// remount and the end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_utility.h"
#include "support/strings_table.h"

namespace {

using nlohmann::json;
using zt::test::alertLine;
using zt::test::en;
using zt::test::lines;
using zt::test::Outcome;
using zt::test::quoted;
using zt::test::RunSpec;
using Lines = std::vector<std::string>;

const Lines kStartUp = {"menubar", "focus 128", "window MainWindow show"};

json drive(int eraseTime, double eraseSeconds) {
    return {{"password", "secret"},
            {"security", "locked"},
            {"eraseTime", eraseTime},
            {"eraseSeconds", eraseSeconds}};
}

Outcome erase(json machine, const std::string& script) {
    RunSpec run;
    run.machine = machine;
    run.script = script;
    return zt::test::runUtility(run);
}

// The erase warning: the explanation, the estimate when there is one, and the drives it
// erases when any were found.
std::string warning(const std::string& minutes, bool withTime,
                    const std::string& drives = "bridge0") {
    std::string message = en("ExplanationString", minutes);
    if (withTime)
        message += en("TimeRequired", minutes);
    if (!drives.empty())
        message += en("EraseDriveNames", minutes, drives);
    return alertLine(en("WarnString", minutes), message);
}

std::string remaining(int minutes) {
    return "text 201 " + quoted(en("EstimatedText", std::to_string(minutes)));
}

std::string remainingText(const std::string& key) {
    return "text 201 " + quoted(en(key));
}

// The transcript lines from the first one equal to from (inclusive) on.
Lines from(const Outcome& o, const std::string& first) {
    Lines all = lines(o.transcript);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == first)
            return Lines(all.begin() + long(i), all.end());
    ADD_FAILURE() << "no line " << first << " in\n" << o.transcript;
    return {};
}

Lines only(const Outcome& o, const std::string& prefix) {
    Lines found;
    for (const std::string& line : lines(o.transcript))
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

struct EstimateCase {
    const char* name;
    int reported;
    std::string minutes;
    bool timeSentence;
    int seconds;
    std::string firstText;  // the first remaining-time line
};

void PrintTo(const EstimateCase& c, std::ostream* os) {
    *os << c.name;
}

class Estimate : public testing::TestWithParam<EstimateCase> {};

TEST_P(Estimate, WarnsWithTheMinutesAndSetsUpTheProgressInSeconds) {
    const EstimateCase& c = GetParam();
    Outcome o = erase({{"bridges", {drive(c.reported, -1)}}}, "command \"fgot\"\nalert 1\n");
    EXPECT_EQ(o.out, "status.secureEraseTime " + std::to_string(c.reported) + "\n");
    Lines expected = kStartUp;
    for (const std::string& line :
         {warning(c.minutes, c.timeSentence), std::string("dismiss 1"),
          std::string("window MainWindow hide"), "maximum 202 " + std::to_string(c.seconds),
          std::string("window SecureErase show"), c.firstText,
          std::string(c.seconds > 0 ? "value 202 0" : "value 202 indeterminate"),
          std::string("end-of-script")})
        expected.push_back(line);
    EXPECT_EQ(lines(o.transcript), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Estimate,
    testing::Values(
        EstimateCase{"FortyFive", 45, "90", true, 5400, remaining(90)},
        EstimateCase{"NoEstimate", 0, "0", false, 0, remainingText("EstimatedTextUnknown")},
        EstimateCase{"OneUnit", 1, "2", true, 120, remaining(2)},
        // Past the 16 bits of a signed field: ten hours, and the largest estimate a drive gives.
        EstimateCase{"TenHours", 300, "600", true, 36000, remaining(600)},
        EstimateCase{"Largest", 65535, "131070", true, 7864200, remaining(131070)}),
    [](const testing::TestParamInfo<EstimateCase>& info) { return info.param.name; });

TEST(EraseWarning, CancelLeavesEverythingAsItWas) {
    Outcome o = erase({{"bridges", {drive(45, 1)}}},
                      "command \"fgot\"\nalert 2\nwait 5\ntext 128 \"secret\"\ncommand \"ok  \"\n");
    Lines expected = kStartUp;
    for (const std::string& line :
         {warning("90", true), std::string("dismiss 2"), std::string("quit")})
        expected.push_back(line);
    EXPECT_EQ(lines(o.transcript), expected);
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(o.busLog.find("cmd bridge0 7"), std::string::npos);
}

TEST(EraseWarning, UnknownEstimateIsZero) {
    json machine = {{"bridges", {drive(45, 1)}}};
    machine["bridges"][0]["fail"] = {{"4", "0xe00002ca"}};
    Outcome o = erase(machine, "command \"fgot\"\nalert 2\n");
    EXPECT_EQ(o.out, "Error ZTCmdTest failed!status.secureEraseTime 0\n");
    EXPECT_EQ(only(o, "alert"), Lines{warning("", false)});
}

TEST(EraseWarning, TaskThatCannotStartSaysSoAndKeepsTheMainWindow) {
    Outcome o = erase({{"mpCreateTaskError", -29294}, {"bridges", {drive(45, 1)}}},
                      "command \"fgot\"\nalert 1\nalert 1\nwait 3\ntext 128 \"secret\"\n"
                      "command \"ok  \"\n");
    EXPECT_EQ(o.out, "status.secureEraseTime 45\n MPCreateTask: -29294.\n");
    Lines expected = kStartUp;
    for (const std::string& line : {warning("90", true), std::string("dismiss 1"),
                                    alertLine(en("EraseNotStarted"), en("EraseNotStartedDesc")),
                                    std::string("dismiss 1"), std::string("quit")})
        expected.push_back(line);
    EXPECT_EQ(lines(o.transcript), expected);
    EXPECT_EQ(o.busLog.find("cmd bridge0 7"), std::string::npos);
    EXPECT_EQ(o.exitStatus, 0);  // the unlock afterwards succeeded
}

// The warning names every drive the erase acts on, in the order they are found.
struct NamesCase {
    const char* name;
    int drives;
    std::string language;
    std::string names;  // as the warning shows them
};

void PrintTo(const NamesCase& c, std::ostream* os) {
    *os << c.name;
}

class EraseWarningNames : public testing::TestWithParam<NamesCase> {};

TEST_P(EraseWarningNames, NameEveryDriveFound) {
    const NamesCase& c = GetParam();
    json bridges = json::array();
    for (int i = 0; i < c.drives; ++i) {
        json bridge = drive(45, 1);
        bridge["name"] = "bridge" + std::to_string(i);
        bridges.push_back(bridge);
    }
    Outcome o =
        erase({{"language", c.language}, {"bridges", bridges}}, "command \"fgot\"\nalert 2\n");
    auto text = [&](const char* key, const std::string& p0 = "", const std::string& p1 = "") {
        return c.language == "de" ? zt::test::de(key, p0, p1) : en(key, p0, p1);
    };
    EXPECT_EQ(
        only(o, "alert"),
        Lines{alertLine(text("WarnString"), text("ExplanationString") + text("TimeRequired", "90") +
                                                text("EraseDriveNames", "90", c.names))});
    // Naming the drives sends them nothing more than the status query.
    Lines commandsSent;
    for (const std::string& line : lines(o.busLog))
        if (line.rfind("cmd", 0) == 0)
            commandsSent.push_back(line.substr(0, line.find(" in=")));
    EXPECT_EQ(commandsSent.size(), std::size_t(c.drives));
}

INSTANTIATE_TEST_SUITE_P(
    Table, EraseWarningNames,
    testing::Values(NamesCase{"One", 1, "en", "bridge0"},
                    NamesCase{"Three", 3, "en", "bridge0, bridge1, bridge2"},
                    NamesCase{"ThreeGerman", 3, "de", "bridge0, bridge1, bridge2"}),
    [](const testing::TestParamInfo<NamesCase>& info) { return info.param.name; });

TEST(EraseWarning, ListOfManyDrivesEndsWithAnEllipsisWhereItIsCut) {
    json bridges = json::array();
    for (int i = 0; i < 40; ++i) {
        json bridge = drive(45, 1);
        bridge["name"] = "bridge" + std::to_string(i);
        bridges.push_back(bridge);
    }
    Outcome o = erase({{"bridges", bridges}}, "command \"fgot\"\nalert 2\n");
    Lines alerts = only(o, "alert");
    ASSERT_EQ(alerts.size(), 1u);
    // The sentence around ^1, and the names between its two parts.
    const std::string sentence = en("EraseDriveNames", "", "\x01");
    const std::string before = sentence.substr(0, sentence.find('\x01'));
    const std::string after = sentence.substr(sentence.find('\x01') + 1) + "\"";
    std::size_t at = alerts[0].find(before);
    ASSERT_NE(at, std::string::npos) << alerts[0];
    ASSERT_EQ(alerts[0].substr(alerts[0].size() - after.size()), after) << alerts[0];
    std::string names = alerts[0].substr(at + before.size());
    names.resize(names.size() - after.size());
    EXPECT_EQ(names.rfind("bridge0, bridge1, bridge2, ", 0), 0u) << names;
    // Whole names, then the cut mark; in Mac OS Roman ("…" is one byte there, three in UTF-8)
    // the list fits a length-prefixed string, and no later name follows the mark.
    EXPECT_EQ(names.substr(names.size() - 5), ", \xE2\x80\xA6") << names;
    EXPECT_LE(names.size() - 2, 255u) << names;
    EXPECT_GT(names.size() - 2, 240u) << names;
    EXPECT_EQ(names.find("bridge39"), std::string::npos) << names;
}

TEST(EraseProgress, CountsTheMinutesDownOnceASecond) {
    // A 10-minute estimate (600 s) and an erase that outlasts it.
    Outcome o = erase({{"bridges", {drive(5, 10000)}}}, "command \"fgot\"\nalert 1\nwait 605\n");
    Lines texts = only(o, "text 201");
    Lines values = only(o, "value 202");
    ASSERT_EQ(texts.size(), 606u);
    ASSERT_EQ(values.size(), 606u);
    // Whole minutes, rounded up, while a minute or more is left (a part of a minute still to
    // go counts as one); then less than a minute; from the estimate on, that the erase takes
    // longer. Never "About 0 min.".
    const std::string underAMinute = remainingText("EstimatedTextUnderAMinute");
    const std::string overdue = remainingText("EstimatedTextOverdue");
    const std::pair<int, std::string> table[] = {
        {0, remaining(10)},  {1, remaining(10)},  {59, remaining(10)}, {60, remaining(9)},
        {61, remaining(9)},  {481, remaining(2)}, {540, remaining(1)}, {541, underAMinute},
        {599, underAMinute}, {600, overdue},      {605, overdue}};
    // Past the estimate the bar shows activity without a fraction done, not 100 %.
    for (const auto& [second, text] : table) {
        EXPECT_EQ(texts[second], text) << "at " << second << " s";
        EXPECT_EQ(values[second], second < 600 ? "value 202 " + std::to_string(second)
                                               : std::string("value 202 indeterminate"));
    }
    for (const std::string& text : texts) EXPECT_NE(text, remaining(0));
}

TEST(EraseProgress, ALongEraseKeepsItsBarAndTextPastSixteenBits) {
    // 600 minutes (36000 s) estimated; the erase runs for ten and a half hours.
    Outcome o =
        erase({{"bridges", {drive(300, 37800)}}}, "command \"fgot\"\nalert 1\nwait 36005\n");
    EXPECT_EQ(only(o, "maximum 202"), Lines{"maximum 202 36000"});
    Lines texts = only(o, "text 201");
    Lines values = only(o, "value 202");
    ASSERT_EQ(values.size(), 36006u);
    const std::pair<int, std::string> table[] = {
        {0, remaining(600)},
        {32767, remaining(54)},
        {32768, remaining(54)},
        {35940, remaining(1)},
        {35941, remainingText("EstimatedTextUnderAMinute")},
        {36000, remainingText("EstimatedTextOverdue")}};
    for (const auto& [second, text] : table) {
        EXPECT_EQ(texts[second], text) << "at " << second << " s";
        EXPECT_EQ(values[second], second < 36000 ? "value 202 " + std::to_string(second)
                                                 : std::string("value 202 indeterminate"));
    }
}

TEST(EraseProgress, SurvivesTheTickCounterWrapping) {
    Outcome o = erase({{"ticks", 4294967296LL - 1800}, {"bridges", {drive(5, 10000)}}},
                      "command \"fgot\"\nalert 1\nwait 60\n");
    Lines values = only(o, "value 202");
    ASSERT_EQ(values.size(), 61u);
    EXPECT_EQ(values.back(), "value 202 60");
    EXPECT_EQ(only(o, "text 201").back(), remaining(9));  // 540 s left
}

TEST(EraseCompletion, InFrontTheAlertComesAtOnceThenMountAndQuit) {
    Outcome o = erase({{"bridges", {drive(1, 2)}}}, "command \"fgot\"\nalert 1\nwait 5\nalert 1\n");
    Lines expected = {"window SecureErase show",
                      remaining(2),
                      "value 202 0",
                      remaining(2),  // 119 s left: rounded up
                      "value 202 1",
                      "window SecureErase hide",
                      alertLine(en("SecureEraseComplete"), en("SecureEraseInfo")),
                      "dismiss 1",
                      "quit"};
    EXPECT_EQ(from(o, "window SecureErase show"), expected);
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(o.out, "status.secureEraseTime 1\n");
    Lines bus = lines(o.busLog);
    Lines commandsSent;
    for (const std::string& line : bus)
        if (line.rfind("cmd", 0) == 0)
            commandsSent.push_back(line.substr(0, 13));
    EXPECT_EQ(commandsSent, (Lines{"cmd bridge0 4", "cmd bridge0 4", "cmd bridge0 7",
                                   "cmd bridge0 8", "cmd bridge0 4", "cmd bridge0 2"}));
}

TEST(EraseCompletion, InTheBackgroundARequestIsPostedThenTheAlertOnActivation) {
    Outcome o = erase(
        {{"front", false}, {"bridges", {drive(1, 2)}}},
        "activate\ndeactivate\ncommand \"fgot\"\nalert 1\nwait 10\nactivate\nactivate\nalert 1\n");
    Lines expected = {"window SecureErase hide",
                      "notify " + quoted(en("BringToFront")),
                      "unnotify",
                      alertLine(en("SecureEraseComplete"), en("SecureEraseInfo")),
                      "dismiss 1",
                      "quit"};
    EXPECT_EQ(from(o, "window SecureErase hide"), expected);
    EXPECT_EQ(o.exitStatus, 0);
    // The activation before the erase changed nothing.
    EXPECT_EQ(lines(o.transcript)[3], warning("2", true));
}

TEST(EraseCompletion, FailedEraseSaysSoThenStillMountsAndQuits) {
    json machine = {{"bridges", {drive(1, 2)}}};
    machine["bridges"][0]["fail"] = {{"8", "0xe00002ca"}};
    Outcome o = erase(machine, "command \"fgot\"\nalert 1\nwait 1\nalert 1\n");
    EXPECT_EQ(from(o, "window SecureErase hide"),
              (Lines{"window SecureErase hide",
                     alertLine(en("SecureEraseFailed"), en("SecureEraseFailedInfo")), "dismiss 1",
                     "quit"}));
    // The drive was not erased, so it is still locked and refuses the mount.
    EXPECT_EQ(o.out,
              "status.secureEraseTime 1\nError ZTCmdSecureEraseUnit failed!Error ZTCmdMountDrive "
              "failed!");
    EXPECT_NE(o.busLog.find("cmd bridge0 2"), std::string::npos);
    EXPECT_EQ(o.exitStatus, 4);
}

// No drive at the status query: the no-device alert comes instead of the warning, nothing is
// sent and the main window stays.
class EraseWithoutDrive : public testing::TestWithParam<bool> {};

TEST_P(EraseWithoutDrive, SaysSoInsteadOfWarningAndStartsNothing) {
    bool nullIterator = GetParam();
    Outcome o = erase({{"iokit", {{"nullIterator", nullIterator}}}},
                      "command \"fgot\"\nalert 1\nwait 5\ncommand \"quit\"\n");
    Lines expected = kStartUp;
    for (const std::string& line : {alertLine(en("NoDeviceError"), en("NoDeviceErrorDesc")),
                                    std::string("dismiss 1"), std::string("quit")})
        expected.push_back(line);
    EXPECT_EQ(lines(o.transcript), expected);
    EXPECT_EQ(o.out, std::string(nullIterator ? "No matching USB devices found." : "") +
                         "status.secureEraseTime 0\n");
    EXPECT_EQ(o.busLog.find("cmd"), std::string::npos);
    EXPECT_EQ(o.exitStatus, 4);
}

INSTANTIATE_TEST_SUITE_P(Lookup, EraseWithoutDrive, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("NullIterator")
                                               : std::string("EmptyIterator");
                         });

}  // namespace

namespace {

TEST(EraseNeverEnding, KeepsUpdatingAndAConfirmedQuitEndsTheProcessCleanly) {
    // A drive whose erase never returns: the worker stays blocked for good. Quit asks first;
    // Cancel keeps the erase window counting, OK ends the run.
    Outcome o = erase({{"bridges", {drive(1, -1)}}},
                      "command \"fgot\"\nalert 1\nwait 3600\ncommand \"quit\"\nalert 2\nwait 2\n"
                      "command \"quit\"\nalert 1\n");
    const std::string confirm = alertLine(en("QuitDuringErase"), en("QuitDuringEraseDesc"));
    // Past the two-minute estimate the bar shows activity only, once a second all the same.
    Lines values = only(o, "value 202");
    ASSERT_EQ(values.size(), 3603u);
    EXPECT_EQ(values[119], "value 202 119");
    EXPECT_EQ(values[120], "value 202 indeterminate");
    EXPECT_EQ(values.back(), "value 202 indeterminate");
    const std::string overdue = remainingText("EstimatedTextOverdue");
    const std::string activity = "value 202 indeterminate";
    EXPECT_EQ(from(o, confirm), (Lines{confirm, "dismiss 2", overdue, activity, overdue, activity,
                                       confirm, "dismiss 1", "quit"}));
    EXPECT_EQ(o.exitStatus, 5);
    EXPECT_EQ(o.out, "status.secureEraseTime 1\n");
}

TEST(EraseQuit, AnEraseThatEndsWhileQuitIsAskedIsToldOnceTheQuestionIsCancelled) {
    Outcome o = erase({{"bridges", {drive(1, 2)}}},
                      "command \"fgot\"\nalert 1\ncommand \"quit\"\nwait 5\nalert 2\nwait 1\n"
                      "alert 1\n");
    Lines tail = from(o, "dismiss 2");
    ASSERT_GE(tail.size(), 5u);
    EXPECT_EQ(
        Lines(tail.end() - 4, tail.end()),
        (Lines{"window SecureErase hide",
               alertLine(en("SecureEraseComplete"), en("SecureEraseInfo")), "dismiss 1", "quit"}));
    EXPECT_EQ(o.exitStatus, 0);
}

TEST(EraseShortStatus, ChangesNothingButTheEstimate) {
    // A bridge that writes back only the first two status bytes: the estimate is unknown.
    json machine = {{"bridges", {drive(45, 1)}}};
    machine["bridges"][0]["statusLength"] = 2;
    Outcome o = erase(machine, "command \"fgot\"\nalert 1\nwait 2\nalert 1\n");
    EXPECT_EQ(o.out, "status.secureEraseTime 0\n");
    EXPECT_EQ(only(o, "alert")[0], warning("0", false));
    EXPECT_EQ(only(o, "maximum"), Lines{"maximum 202 0"});
    EXPECT_EQ(lines(o.transcript).back(), "quit");
    EXPECT_EQ(o.exitStatus, 0);
}

}  // namespace

namespace {

// A bridge that garbles every status byte but the estimates' changes nothing a user or the
// drive would notice: the same diagnostics, screens, commands and end, unlock and erase alike.
// The drives offer the enhanced erase, since the garbage's 0xa5 has bit 5 of the security word
// set: a garbled word that claims it can only offer what the drive may then refuse.
struct NoiseCase {
    const char* name;
    std::string script;
};

void PrintTo(const NoiseCase& c, std::ostream* os) {
    *os << c.name;
}

class NoisyStatus : public testing::TestWithParam<NoiseCase> {};

TEST_P(NoisyStatus, ChangesNothing) {
    auto run = [&](bool noise) {
        json bridge = drive(45, 2);
        bridge["enhancedErase"] = true;
        bridge["enhancedEraseTime"] = 60;
        bridge["statusNoise"] = noise;
        return erase({{"bridges", {bridge, bridge}}}, GetParam().script);
    };
    Outcome clean = run(false);
    Outcome noisy = run(true);
    EXPECT_EQ(noisy.out, clean.out);
    EXPECT_EQ(noisy.transcript, clean.transcript);
    EXPECT_EQ(noisy.busLog, clean.busLog);
    EXPECT_EQ(noisy.exitStatus, clean.exitStatus);
    EXPECT_EQ(clean.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, NoisyStatus,
    testing::Values(NoiseCase{"Unlock", "text 128 \"secret\"\ncommand \"ok  \"\n"},
                    NoiseCase{"UnlockAndRemove",
                              "text 128 \"secret\"\nvalue 129 1\ncommand \"ok  \"\n"},
                    NoiseCase{"Erase", "command \"fgot\"\nalert 1\nwait 5\nalert 1\n"}),
    [](const testing::TestParamInfo<NoiseCase>& info) { return std::string(info.param.name); });

// ---- A bridge that needs the master password from the utility --------------------------------

json withoutMaster() {
    json d = drive(1, 1);
    d["masterPassword"] = "factory";
    d["eraseNeedsMasterPassword"] = true;
    return d;
}

const Lines kMasterWindowShown = {"window MainWindow hide", "window MasterPassword show",
                                  "focus 301"};
const Lines kBackToTheMainWindow = {"window MasterPassword hide", "window MainWindow show",
                                    "focus 128"};

Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Forgot Password… asks for the master password before the warning; the one typed goes with
// erase prepare, and the drive's answer to erase unit decides.
TEST(MasterPasswordWindow, ComesBeforeTheWarningAndTheTypedPasswordIsTheOneSent) {
    for (const std::string typed : {"factory", "wrong"}) {
        SCOPED_TRACE(typed);
        Outcome o = erase({{"bridges", {withoutMaster()}}},
                          "command \"fgot\"\ntext 301 \"" + typed +
                              "\"\ncommand \"mstr\"\nalert 1\nwait 3\nalert 1\n");
        const bool right = typed == "factory";
        Lines shown = lines(o.transcript);
        ASSERT_GE(shown.size(), 11u);
        EXPECT_EQ(Lines(shown.begin(), shown.begin() + 11),
                  concat({kStartUp,
                          kMasterWindowShown,
                          kBackToTheMainWindow,
                          {warning("2", true), "dismiss 1"}}));
        std::string completion =
            right ? alertLine(en("SecureEraseComplete"), en("SecureEraseInfo"))
                  : alertLine(en("MasterPasswordRefused"), en("MasterPasswordRefusedDesc"));
        EXPECT_EQ(Lines(shown.end() - 4, shown.end()),
                  (Lines{"window SecureErase hide", completion, "dismiss 1", "quit"}));
        EXPECT_NE(
            o.busLog.find("cmd bridge0 7 in=" + zt::test::blockHex(typed) + " out=0 -> 0x00000000"),
            std::string::npos)
            << o.busLog;
        EXPECT_NE(o.busLog.find(std::string("cmd bridge0 8 in=- out=0 -> ") +
                                (right ? "0x00000000" : "0xe00002e2")),
                  std::string::npos)
            << o.busLog;
        EXPECT_EQ(o.exitStatus, right ? 0 : 4);
    }
}

// Given with --master-password-file, the master password is the bridge's to erase with: no
// window, the warning at once, erase prepare without a block; the drive's answer to erase unit
// decides, and a refusal says to check the password "typed or in the file".
TEST(MasterPasswordFile, IsTheOneTheBridgeErasesWithAndNoWindowAsks) {
    for (const std::string given : {"factory", "wrong"}) {
        SCOPED_TRACE(given);
        zt::test::TempDir dir;
        dir.write("master", given + "\n");
        chmod(dir.file("master").c_str(), 0600);
        RunSpec run;
        run.machine = {{"bridges", {withoutMaster()}}};
        run.script = "command \"fgot\"\nalert 1\nwait 3\nalert 1\n";
        run.arguments = {"--master-password-file", dir.file("master")};
        Outcome o = zt::test::runUtility(run);
        const bool right = given == "factory";
        Lines shown = lines(o.transcript);
        ASSERT_GE(shown.size(), 5u) << o.transcript << o.err;
        EXPECT_EQ(Lines(shown.begin(), shown.begin() + 5),
                  concat({kStartUp, {warning("2", true), "dismiss 1"}}));
        std::string completion =
            right ? alertLine(en("SecureEraseComplete"), en("SecureEraseInfo"))
                  : alertLine(en("MasterPasswordRefused"), en("MasterPasswordRefusedDesc"));
        EXPECT_EQ(Lines(shown.end() - 4, shown.end()),
                  (Lines{"window SecureErase hide", completion, "dismiss 1", "quit"}));
        EXPECT_NE(o.busLog.find("cmd bridge0 7 in=- out=0 -> 0x00000000"), std::string::npos)
            << o.busLog;
        EXPECT_NE(o.busLog.find(std::string("cmd bridge0 8 in=- out=0 -> ") +
                                (right ? "0x00000000" : "0xe00002e2")),
                  std::string::npos)
            << o.busLog;
        EXPECT_EQ(o.exitStatus, right ? 0 : 4);
    }
}

// Whatever does not end in a confirmed erase leaves the person in the main window, with no
// master password kept and nothing asked of the drive but its status.
struct StayCase {
    const char* name;
    std::string script;  // after Forgot Password…
    Lines shown;         // after the start-up and the master password window's first showing
};

void PrintTo(const StayCase& c, std::ostream* os) {
    *os << c.name;
}

class MasterPasswordStay : public testing::TestWithParam<StayCase> {};

TEST_P(MasterPasswordStay, BackInTheMainWindowWithNothingSent) {
    const StayCase& c = GetParam();
    Outcome o = erase({{"bridges", {withoutMaster()}}},
                      "command \"fgot\"\n" + c.script + "text 128 \"secret\"\ncommand \"ok  \"\n");
    EXPECT_EQ(lines(o.transcript),
              concat({kStartUp, kMasterWindowShown, c.shown, kBackToTheMainWindow, {"quit"}}));
    EXPECT_EQ(o.busLog.find("cmd bridge0 7"), std::string::npos) << o.busLog;
    EXPECT_NE(o.busLog.find("cmd bridge0 1"), std::string::npos);  // and the unlock works
    EXPECT_EQ(o.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MasterPasswordStay,
    testing::Values(
        StayCase{"Cancel", "command \"not!\"\n", {}},
        StayCase{"EmptyBeeps", "command \"mstr\"\ncommand \"not!\"\n", {"beep", "focus 301"}},
        StayCase{"NotAsciiNotConfirmed",
                 "text 301 \"f\u00e4ctory\"\ncommand \"mstr\"\nalert 2\ncommand \"not!\"\n",
                 {alertLine(en("PasswordNotAscii"), en("PasswordNotAsciiDesc")), "dismiss 2",
                  "focus 301"}},
        // The warning's Cancel forgets the typed password: the next Forgot Password… asks again.
        StayCase{
            "WarningCancelledAsksAgain",
            "text 301 \"factory\"\ncommand \"mstr\"\nalert 2\ncommand \"fgot\"\ncommand "
            "\"not!\"\n",
            concat({kBackToTheMainWindow, {warning("2", true), "dismiss 2"}, kMasterWindowShown})}),
    [](const testing::TestParamInfo<StayCase>& info) { return info.param.name; });

}  // namespace

// ---- The enhanced erase ----------------------------------------------------------------------

namespace {

json enhancedDrive(int eraseTime, int enhancedTime, double eraseSeconds) {
    json d = drive(eraseTime, eraseSeconds);
    d["enhancedErase"] = true;
    d["enhancedEraseTime"] = enhancedTime;
    return d;
}

// The warning where every drive offers the enhanced erase: both estimates, in the language.
std::string enhancedWarning(const std::string& language, const std::string& minutes,
                            const std::string& enhancedMinutes, const std::string& drives) {
    auto text = [&](const char* key, const std::string& p0 = "", const std::string& p1 = "",
                    const std::string& p2 = "") {
        return language == "de" ? zt::test::de(key, p0, p1, p2) : en(key, p0, p1, p2);
    };
    std::string message = text("ExplanationString");
    if (minutes != "0")
        message += text("TimeRequired", minutes);
    message += text("EnhancedEraseOffered");
    if (enhancedMinutes != "0")
        message += text("EnhancedTimeRequired", "", "", enhancedMinutes);
    message += text("EraseDriveNames", minutes, drives);
    return alertLine(text("WarnString"), message);
}

// The erase unit lines of the bus log, with their input.
Lines eraseUnitsSent(const Outcome& o) {
    Lines sent;
    for (const std::string& line : lines(o.busLog))
        if (line.rfind("cmd ", 0) == 0 && line.find(" 8 in=") != std::string::npos)
            sent.push_back(line);
    return sent;
}

// The person's choice in the warning of a drive that offers the enhanced erase: the erase that
// is sent, and the estimate the progress counts down.
struct ChoiceCase {
    const char* name;
    int item;
    std::string eraseUnit;  // the bus log's erase unit line, empty: none sent
    int seconds;            // the progress bar's maximum
    int minutesShown;       // the first remaining-time text
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class EnhancedEraseChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(EnhancedEraseChoice, SendsTheChosenEraseAndCountsDownItsEstimate) {
    const ChoiceCase& c = GetParam();
    Outcome o = erase({{"bridges", {enhancedDrive(45, 60, 2)}}},
                      "command \"fgot\"\nalert " + std::to_string(c.item) + "\nwait 5\nalert 1\n");
    EXPECT_EQ(o.out, "status.secureEraseTime 45\nstatus.enhancedEraseTime 60\n");
    Lines all = lines(o.transcript);
    ASSERT_GT(all.size(), 5u);
    EXPECT_EQ(all[3], enhancedWarning("en", "90", "120", "bridge0"));
    EXPECT_EQ(all[4], "dismiss " + std::to_string(c.item));
    if (c.eraseUnit.empty()) {
        EXPECT_EQ(eraseUnitsSent(o), Lines{});
        EXPECT_EQ(o.busLog.find("cmd bridge0 7"), std::string::npos);
        return;
    }
    EXPECT_EQ(only(o, "maximum"), Lines{"maximum 202 " + std::to_string(c.seconds)});
    EXPECT_EQ(only(o, "text 201").front(), remaining(c.minutesShown));
    EXPECT_EQ(eraseUnitsSent(o), Lines{c.eraseUnit});
    // The drive ended erased: the completion alert, and the mount of the unlocked drive works.
    EXPECT_EQ(
        from(o, "window SecureErase hide"),
        (Lines{"window SecureErase hide",
               alertLine(en("SecureEraseComplete"), en("SecureEraseInfo")), "dismiss 1", "quit"}));
    EXPECT_NE(o.busLog.find("cmd bridge0 2 in=- out=0 -> 0x00000000"), std::string::npos);
    EXPECT_EQ(o.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnhancedEraseChoice,
    testing::Values(ChoiceCase{"Enhanced", 3, "cmd bridge0 8 in=02000000 out=0 -> 0x00000000", 7200,
                               120},
                    ChoiceCase{"Normal", 1, "cmd bridge0 8 in=- out=0 -> 0x00000000", 5400, 90},
                    ChoiceCase{"Cancel", 2, "", 0, 0}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

// The third button is there only when every drive offers the enhanced erase; otherwise the
// warning is the one without it, and its item 3 does not exist.
struct OfferCase {
    const char* name;
    std::string language;
    json bridges;
    bool offered;
    std::string warning;  // the warning line
};

void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.name;
}

class EnhancedEraseOffer : public testing::TestWithParam<OfferCase> {};

json named(json d, const std::string& name) {
    d["name"] = name;
    return d;
}

TEST_P(EnhancedEraseOffer, OnlyWhenEveryDriveOffersIt) {
    const OfferCase& c = GetParam();
    Outcome o = erase({{"language", c.language}, {"bridges", c.bridges}},
                      "command \"fgot\"\nalert 3\nwait 5\nalert 1\n");
    Lines all = lines(o.transcript);
    ASSERT_GT(all.size(), 4u);
    EXPECT_EQ(all[3], c.warning);
    if (c.offered) {
        EXPECT_EQ(all[4], "dismiss 3");
        EXPECT_EQ(eraseUnitsSent(o).size(), c.bridges.size());
        for (const std::string& line : eraseUnitsSent(o))
            EXPECT_NE(line.find(" in=02000000 "), std::string::npos) << line;
    } else {
        EXPECT_EQ(all[4], "error 2 no such button");
        EXPECT_EQ(o.busLog.find(" 7 in="), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnhancedEraseOffer,
    testing::Values(OfferCase{"NotOffered", "en", {drive(45, -1)}, false, warning("90", true)},
                    OfferCase{"OfferedWithoutEstimate",
                              "en",
                              {enhancedDrive(45, 0, 1)},
                              true,
                              enhancedWarning("en", "90", "0", "bridge0")},
                    OfferCase{"OfferedGerman",
                              "de",
                              {enhancedDrive(45, 60, 1)},
                              true,
                              enhancedWarning("de", "90", "120", "bridge0")},
                    OfferCase{"EveryDriveOffersIt",
                              "en",
                              {named(enhancedDrive(45, 60, 1), "a"),
                               named(enhancedDrive(45, 75, 1), "b")},
                              true,
                              enhancedWarning("en", "90", "150", "a, b")},
                    OfferCase{"OneDriveDoesNot",
                              "en",
                              {named(enhancedDrive(45, 60, 1), "a"), named(drive(45, -1), "b")},
                              false,
                              warning("90", true, "a, b")}),
    [](const testing::TestParamInfo<OfferCase>& info) { return info.param.name; });

}  // namespace
