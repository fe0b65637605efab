// The secure erase, end to end in virtual time: the warning with the drive's estimate, the
// worker, the progress window, the completion notice in front and in the background, the
// remount and the end.
#include <gtest/gtest.h>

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

std::string warning(const std::string& minutes, bool withTime) {
    std::string message = en("ExplanationString", minutes);
    if (withTime)
        message += en("TimeRequired", minutes);
    return alertLine(en("WarnString", minutes), message);
}

std::string remaining(int minutes) {
    return "text 201 " + quoted(en("EstimatedText", std::to_string(minutes)));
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
    int firstMinutes;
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
          std::string("window SecureErase show"), remaining(c.firstMinutes),
          std::string("value 202 0"), std::string("end-of-script")})
        expected.push_back(line);
    EXPECT_EQ(lines(o.transcript), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Estimate,
    testing::Values(EstimateCase{"FortyFive", 45, "90", true, 5400, 90},
                    EstimateCase{"NoEstimate", 0, "0", false, 0, 0},
                    EstimateCase{"LargestThatFits", 273, "546", true, 32760, 546},
                    EstimateCase{"SecondsSaturate", 300, "600", true, 32767, 546},
                    EstimateCase{"MinutesSaturate", 65535, "32767", true, 32767, 546}),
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

TEST(EraseWarning, TaskThatCannotStartKeepsTheMainWindow) {
    Outcome o = erase({{"mpCreateTaskError", -29294}, {"bridges", {drive(45, 1)}}},
                      "command \"fgot\"\nalert 1\nwait 3\ntext 128 \"secret\"\ncommand \"ok  \"\n");
    EXPECT_EQ(o.out, "status.secureEraseTime 45\n MPCreateTask: -29294.\n");
    Lines expected = kStartUp;
    for (const std::string& line :
         {warning("90", true), std::string("dismiss 1"), std::string("quit")})
        expected.push_back(line);
    EXPECT_EQ(lines(o.transcript), expected);
    EXPECT_EQ(o.exitStatus, 0);
}

TEST(EraseProgress, CountsTheMinutesDownOnceASecond) {
    // A 10-minute estimate (600 s) and an erase that outlasts it.
    Outcome o = erase({{"bridges", {drive(5, 10000)}}}, "command \"fgot\"\nalert 1\nwait 605\n");
    Lines texts = only(o, "text 201");
    Lines values = only(o, "value 202");
    ASSERT_EQ(texts.size(), 606u);
    ASSERT_EQ(values.size(), 606u);
    const std::pair<int, int> table[] = {{0, 10},  {1, 9},   {59, 9},  {60, 9}, {61, 8},
                                         {540, 1}, {541, 0}, {600, 0}, {605, 0}};
    for (auto [second, minutes] : table) {
        EXPECT_EQ(texts[second], remaining(minutes)) << "at " << second << " s";
        EXPECT_EQ(values[second], "value 202 " + std::to_string(second));
    }
}

TEST(EraseProgress, SurvivesTheTickCounterWrapping) {
    Outcome o = erase({{"ticks", 4294967296LL - 1800}, {"bridges", {drive(5, 10000)}}},
                      "command \"fgot\"\nalert 1\nwait 60\n");
    Lines values = only(o, "value 202");
    ASSERT_EQ(values.size(), 61u);
    EXPECT_EQ(values.back(), "value 202 60");
    EXPECT_EQ(only(o, "text 201").back(), remaining(9));
}

TEST(EraseCompletion, InFrontTheAlertComesAtOnceThenMountAndQuit) {
    Outcome o = erase({{"bridges", {drive(1, 2)}}}, "command \"fgot\"\nalert 1\nwait 5\nalert 1\n");
    Lines expected = {"window SecureErase show",
                      remaining(2),
                      "value 202 0",
                      remaining(1),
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
}

TEST(EraseCompletion, NoDeviceEndsBeforeTheFirstUpdate) {
    Outcome o = erase(json::object(), "command \"fgot\"\nalert 1\nalert 1\n");
    EXPECT_EQ(from(o, "window SecureErase show"),
              (Lines{"window SecureErase show", "window SecureErase hide",
                     alertLine(en("SecureEraseFailed"), en("SecureEraseFailedInfo")), "dismiss 1",
                     "quit"}));
    EXPECT_EQ(o.out, "status.secureEraseTime 0\n");
    EXPECT_EQ(o.exitStatus, 0);
}

}  // namespace

namespace {

TEST(EraseNeverEnding, KeepsUpdatingAndQuitEndsTheProcessCleanly) {
    // A drive whose erase never returns: the worker stays blocked for good.
    Outcome o = erase({{"bridges", {drive(1, -1)}}},
                      "command \"fgot\"\nalert 1\nwait 3600\ncommand \"quit\"\n");
    EXPECT_EQ(only(o, "value 202").size(), 3601u);
    EXPECT_EQ(only(o, "value 202").back(), "value 202 3600");
    EXPECT_EQ(lines(o.transcript).back(), "quit");
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(o.out, "status.secureEraseTime 1\n");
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

// A bridge that garbles every status byte but the estimate's changes nothing a user or the
// drive would notice: the same diagnostics, screens, commands and end, unlock and erase alike.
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

}  // namespace
