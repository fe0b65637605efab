// The exit status, end to end: it tells a script whether the drive ended up as the person
// asked, by the last request before the run ended. Every case ends by the utility's own quit
// (the transcript's last line), never by the script running out.
#include <gtest/gtest.h>

#include <string>

#include "support/run_utility.h"
#include "support/strings_table.h"

namespace {

using nlohmann::json;
using zt::test::lines;
using zt::test::Outcome;
using zt::test::RunSpec;

json drive(json fail = json::object()) {
    return {{"password", "secret"},
            {"security", "locked"},
            {"eraseTime", 1},
            {"eraseSeconds", 2},
            {"fail", fail}};
}

struct StatusCase {
    const char* name;
    json machine;
    std::string script;
    int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class ExitStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, SaysHowTheLastRequestEnded) {
    const StatusCase& c = GetParam();
    RunSpec run;
    run.machine = c.machine;
    run.script = c.script;
    Outcome o = zt::test::runUtility(run);
    ASSERT_FALSE(lines(o.transcript).empty());
    EXPECT_EQ(lines(o.transcript).back(), "quit") << o.transcript;
    EXPECT_EQ(o.exitStatus, c.status) << o.transcript;
}

const std::string kQuit = "command \"quit\"\n";
const std::string kWrong = "text 128 \"guess\"\ncommand \"ok  \"\nalert 1\n";
const std::string kRight = "text 128 \"secret\"\ncommand \"ok  \"\n";
const std::string kErase = "command \"fgot\"\nalert 1\nwait 5\nalert 1\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatus,
    testing::Values(
        // 0: the last request succeeded, or none was made.
        StatusCase{"NothingAsked", {{"bridges", {drive()}}}, kQuit, 0},
        StatusCase{"OnlyAnEmptyField", {{"bridges", {drive()}}}, "command \"ok  \"\n" + kQuit, 0},
        StatusCase{"EraseWarningCancelled",
                   {{"bridges", {drive()}}},
                   "command \"fgot\"\nalert 2\n" + kQuit,
                   0},
        StatusCase{"Unlocked", {{"bridges", {drive()}}}, kRight, 0},
        StatusCase{"UnlockedAtTheSecondTry", {{"bridges", {drive()}}}, kWrong + kRight, 0},
        StatusCase{"ErasedAndMounted", {{"bridges", {drive()}}}, kErase, 0},
        // 3: the last unlock attempt failed, then the person quit.
        StatusCase{"WrongPassword", {{"bridges", {drive()}}}, kWrong + kQuit, 3},
        StatusCase{"WrongPasswordThenAnEmptyField",
                   {{"bridges", {drive()}}},
                   kWrong + "command \"ok  \"\n" + kQuit,
                   3},
        StatusCase{"WrongPasswordThenTheWarningCancelled",
                   {{"bridges", {drive()}}},
                   kWrong + "command \"fgot\"\nalert 2\n" + kQuit,
                   3},
        StatusCase{"NoDrive", json::object(),
                   "text 128 \"secret\"\ncommand \"ok  \"\nalert 1\n" + kQuit, 3},
        StatusCase{"NotSendable",
                   {{"bridges", {drive()}}},
                   "text 128 \"" + std::string(33, 'k') + "\"\ncommand \"ok  \"\nalert 1\n" + kQuit,
                   3},
        StatusCase{"Frozen",
                   {{"bridges", {drive({{"1", "0xe3ff8002"}})}}},
                   "text 128 \"secret\"\ncommand \"ok  \"\nalert 1\n" + kQuit,
                   3},
        // 4: the erase failed, or the drive was not there or refused before it began.
        StatusCase{"EraseFailed", {{"bridges", {drive({{"8", "0xe00002ca"}})}}}, kErase, 4},
        StatusCase{"EraseFoundNoDrive", json::object(), "command \"fgot\"\nalert 1\n" + kQuit, 4},
        StatusCase{"EraseRefusedBeforeTheWarning",
                   {{"bridges", {drive({{"4", "0xe3ff8002"}})}}},
                   "alert 1\ncommand \"fgot\"\nalert 1\n" + kQuit,  // told first as it opens
                   4},
        // 5: quit, confirmed, while the drive was still erasing.
        StatusCase{"QuitDuringTheErase",
                   {{"bridges", {drive()}}},
                   "command \"fgot\"\nalert 1\nwait 1\ncommand \"quit\"\nalert 1\n",
                   5},
        // 6: the erase's task could not start.
        StatusCase{"EraseTaskNotStarted",
                   {{"mpCreateTaskError", -29294}, {"bridges", {drive()}}},
                   "command \"fgot\"\nalert 1\nalert 1\n" + kQuit,
                   6},
        StatusCase{"EraseTaskNotStartedThenUnlocked",
                   {{"mpCreateTaskError", -29294}, {"bridges", {drive()}}},
                   "command \"fgot\"\nalert 1\nalert 1\n" + kRight,
                   0},
        // 8: the erase finished but the drive could not be mounted.
        StatusCase{
            "ErasedButNotMounted", {{"bridges", {drive({{"2", "0xe00002ca"}})}}}, kErase, 8}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

}  // namespace
