// Unlocking with the master password, end to end: the real binary on a simulated machine, the
// Unlock with Master Password… menu item and the master password window worked by a script,
// judged by the transcript, the bus log, the drives' state file and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_utility.h"
#include "support/strings_table.h"

namespace {

using nlohmann::json;
using zt::test::alertLine;
using zt::test::blockHex;
using zt::test::de;
using zt::test::en;
using zt::test::lines;
using zt::test::Outcome;
using zt::test::quoted;
using zt::test::RunSpec;
using Lines = std::vector<std::string>;

const Lines kStartUp = {"menubar", "focus 128", "window MainWindow show"};

// A drive locked with its user password at level high, its master password known.
json lockedDrive() {
    return {{"password", "user pw"}, {"masterPassword", "master pw"}, {"security", "locked"}};
}

struct Session {
    Outcome outcome;
    json state;  // the drives' state file after the run
};

// masterFile: the text of a master password file named with --master-password-file, when set.
Session runOn(const std::vector<json>& bridges, const std::string& script,
              const char* language = "en", const char* masterFile = nullptr) {
    zt::test::TempDir dir;
    RunSpec run;
    run.machine = {
        {"language", language}, {"bridges", json(bridges)}, {"stateFile", dir.file("state.json")}};
    run.script = script;
    if (masterFile) {
        dir.write("master", masterFile);
        chmod(dir.file("master").c_str(), 0600);
        run.arguments = {"--master-password-file", dir.file("master")};
    }
    Session done{zt::test::runUtility(run), json()};
    done.state = json::parse(done.outcome.stateFile);
    return done;
}

// The menu item, the master password typed into the window, Continue.
std::string masterUnlock(const std::string& typed) {
    return "command \"mulk\"\ntext 301 " + quoted(typed) + "\ncommand \"mstr\"\n";
}

// The bus log's unlock calls of bridge0, whole.
Lines unlockCalls(const Outcome& o) {
    Lines found;
    for (const std::string& line : lines(o.busLog))
        if (line.rfind("cmd bridge0 1 ", 0) == 0)
            found.push_back(line);
    return found;
}

// The unlock with the master password as the bus log shows it: the control word with the
// identifier bit (little-endian 0x0001), then the block.
std::string masterUnlockLine(const std::string& password, const std::string& result) {
    return "cmd bridge0 1 in=0100" + blockHex(password) + " out=0 -> " + result;
}

TEST(MasterUnlock, TheTypedMasterPasswordUnlocksMountsAndQuits) {
    Session run = runOn({lockedDrive()}, masterUnlock("master pw"));
    EXPECT_EQ(run.outcome.exitStatus, 0) << run.outcome.transcript;
    EXPECT_EQ(lines(run.outcome.transcript),
              (Lines{"menubar", "focus 128", "window MainWindow show",
                     "text 302 " + quoted(en("MasterUnlockPrompt")), "window MainWindow hide",
                     "window MasterPassword show", "focus 301", "quit"}));
    EXPECT_EQ(lines(run.outcome.busLog),
              (Lines{"open bridge0", "cmd bridge0 4 in=- out=12 -> 0x00000000", "close bridge0",
                     "release bridge0", "release iterator", "open bridge0",
                     "cmd bridge0 4 in=- out=12 -> 0x00000000",
                     masterUnlockLine("master pw", "0x00000000"),
                     "cmd bridge0 2 in=- out=0 -> 0x00000000", "close bridge0", "release bridge0",
                     "release iterator"}));
    EXPECT_EQ(run.state["bridges"][0]["security"], "unlocked");
    EXPECT_EQ(run.state["bridges"][0]["passwordSet"], true) << "the user password stays";
}

// The user password is not a master password: sent with the identifier it is refused, and the
// refusal costs the drive an attempt, as the alert says; the field is emptied and the right
// master password then unlocks.
TEST(MasterUnlock, ARefusedMasterPasswordCostsAnAttemptAndIsSaidSo) {
    Session run = runOn({lockedDrive()}, masterUnlock("user pw") +
                                             "alert 1\ntext 301 \"master pw\"\ncommand \"mstr\"\n");
    EXPECT_THAT(lines(run.outcome.transcript),
                testing::IsSupersetOf(Lines{
                    "beep", alertLine(en("MasterPasswordRefused"), en("MasterUnlockRefusedDesc")),
                    "dismiss 1", "quit"}));
    EXPECT_EQ(unlockCalls(run.outcome), (Lines{masterUnlockLine("user pw", "0xe00002e2"),
                                               masterUnlockLine("master pw", "0x00000000")}));
    EXPECT_EQ(run.outcome.exitStatus, 0);
    EXPECT_EQ(run.state["bridges"][0]["attemptsLeft"], 4);
    EXPECT_EQ(run.state["bridges"][0]["security"], "unlocked");
}

TEST(MasterUnlock, ARefusalEndsTheRunWithTheUnlocksExitStatus) {
    Session run = runOn({lockedDrive()}, masterUnlock("wrong") + "alert 1\ncommand \"quit\"\n");
    EXPECT_EQ(run.outcome.exitStatus, 3) << run.outcome.transcript;
    EXPECT_EQ(run.state["bridges"][0]["security"], "locked");
    EXPECT_EQ(run.state["bridges"][0]["attemptsLeft"], 4);
}

// A drive the master password cannot unlock gets its alert as soon as the menu item is chosen:
// the window does not open and no unlock is sent.
struct NotSentCase {
    const char* name;
    json drive;
    std::string before;  // the script before the menu item
    std::string alert;   // the strings-table key of its title; the message's is "<key>Desc"
};

void PrintTo(const NotSentCase& c, std::ostream* os) {
    *os << c.name;
}

class MasterUnlockRefusedBeforeSending : public testing::TestWithParam<NotSentCase> {};

TEST_P(MasterUnlockRefusedBeforeSending, SaysWhyAndSendsNoUnlock) {
    const NotSentCase& c = GetParam();
    Session run = runOn({c.drive}, c.before + "command \"mulk\"\nalert 1\ncommand \"quit\"\n");
    Lines shown = lines(run.outcome.transcript);
    const std::string alert = alertLine(en(c.alert), en(c.alert + "Desc"));
    ASSERT_GE(shown.size(), 4u) << run.outcome.transcript;
    EXPECT_EQ(Lines(shown.end() - 4, shown.end()), (Lines{"beep", alert, "dismiss 1", "quit"}));
    EXPECT_THAT(shown, testing::Not(testing::Contains("window MasterPassword show")));
    EXPECT_EQ(unlockCalls(run.outcome), Lines{});
    EXPECT_EQ(run.outcome.exitStatus, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MasterUnlockRefusedBeforeSending,
    testing::Values(
        // Set at level maximum in the same run: the drive refuses its master password by
        // design, which the status word's level bit tells before anything is sent.
        NotSentCase{"LevelMaximum",
                    {{"masterPassword", "master pw"}, {"security", "disabled"}},
                    "command \"setp\"\ntext 401 \"max pw\"\ntext 402 \"max pw\"\nvalue 403 1\n"
                    "command \"spwd\"\nalert 1\n",
                    "MasterAtMaximumError"},
        NotSentCase{"NoPassword", {{"security", "disabled"}}, "", "NoPasswordSetError"},
        NotSentCase{"Frozen",
                    {{"password", "user pw"}, {"security", "frozen"}},
                    "alert 1\n",
                    "SecurityFrozenError"},
        NotSentCase{"AttemptsUsedUp",
                    {{"password", "user pw"}, {"security", "locked"}, {"attemptsLeft", 0}},
                    "alert 1\n",
                    "AttemptsExhaustedError"}),
    [](const testing::TestParamInfo<NotSentCase>& info) { return info.param.name; });

// Of two drives, the one at level maximum is named with its reason and sent nothing; the other
// is unlocked with the master password.
TEST(MasterUnlock, ADriveAtLevelMaximumBesideAnotherIsNamedAndTheOtherUnlocked) {
    json atMaximum = {{"masterPassword", "master pw"}, {"security", "disabled"}};
    Session run = runOn({atMaximum, lockedDrive()},
                        "command \"setp\"\ntext 401 \"max pw\"\ntext 402 \"max pw\"\nvalue 403 1\n"
                        "command \"spwd\"\nalert 1\ncommand \"not!\"\n" +
                            masterUnlock("master pw") + "alert 1\ncommand \"quit\"\n");
    EXPECT_THAT(
        lines(run.outcome.transcript),
        testing::Contains(alertLine(
            en("MasterAtMaximumError"),
            en("MasterAtMaximumErrorDesc") +
                en("DrivesNotUnlocked", "", "bridge0 (" + en("ReasonMasterAtMaximum") + ")") +
                en("DrivesUnlocked", "", "", "bridge1"))));
    EXPECT_EQ(unlockCalls(run.outcome), Lines{}) << "bridge0 is sent no unlock";
    EXPECT_NE(run.outcome.busLog.find("cmd bridge1 1 in=0100" + blockHex("master pw")),
              std::string::npos)
        << run.outcome.busLog;
    EXPECT_EQ(run.state["bridges"][1]["security"], "unlocked");
    EXPECT_EQ(run.state["bridges"][0]["level"], "maximum");
}

TEST(MasterUnlock, TellsItInGerman) {
    Session run = runOn({lockedDrive()}, masterUnlock("wrong") + "alert 1\n", "de");
    EXPECT_THAT(
        lines(run.outcome.transcript),
        testing::Contains(alertLine(de("MasterPasswordRefused"), de("MasterUnlockRefusedDesc"))));
    Session maximum = runOn({json{{"security", "disabled"}}},
                            "command \"setp\"\ntext 401 \"max pw\"\ntext 402 \"max pw\"\n"
                            "value 403 1\ncommand \"spwd\"\nalert 1\ncommand \"mulk\"\nalert 1\n",
                            "de");
    EXPECT_THAT(
        lines(maximum.outcome.transcript),
        testing::Contains(alertLine(de("MasterAtMaximumError"), de("MasterAtMaximumErrorDesc"))));
}

// Cancel goes back to the main window: the window opened for the unlock sends nothing, and the
// erase's use of the window is as before (its own prompt, not the unlock's).
TEST(MasterUnlock, CancelSendsNothing) {
    json drive = lockedDrive();
    drive["eraseNeedsMasterPassword"] = true;
    Session run = runOn({drive},
                        "command \"mulk\"\ntext 301 \"master pw\"\ncommand \"not!\"\n"
                        "command \"fgot\"\ncommand \"not!\"\ncommand \"quit\"\n");
    EXPECT_EQ(unlockCalls(run.outcome), Lines{});
    EXPECT_EQ(run.state["bridges"][0]["security"], "locked");
    EXPECT_EQ(run.outcome.exitStatus, 0);
    const Lines shown = lines(run.outcome.transcript);
    const auto unlockPrompt =
        std::find(shown.begin(), shown.end(), "text 302 " + quoted(en("MasterUnlockPrompt")));
    ASSERT_NE(unlockPrompt, shown.end()) << run.outcome.transcript;
    EXPECT_NE(
        std::find(unlockPrompt, shown.end(), "text 302 " + quoted(en("MasterPasswordPrompt"))),
        shown.end())
        << "the erase asks with its own prompt again\n"
        << run.outcome.transcript;
}

// With the master password given in a file, the menu item sends it at once, without the window:
// the unlock's scalar form, which the bridge answers with the file's password, then the mount.
TEST(MasterUnlockFromTheFile, UnlocksWithoutAWindowAndMounts) {
    Session run = runOn({lockedDrive()}, "command \"mulk\"\n", "en", "master pw\n");
    EXPECT_EQ(run.outcome.exitStatus, 0) << run.outcome.transcript << run.outcome.err;
    EXPECT_EQ(lines(run.outcome.transcript),
              (Lines{"menubar", "focus 128", "window MainWindow show", "quit"}));
    EXPECT_EQ(lines(run.outcome.busLog),
              (Lines{"open bridge0", "cmd bridge0 4 in=- out=12 -> 0x00000000", "close bridge0",
                     "release bridge0", "release iterator", "open bridge0",
                     "cmd bridge0 4 in=- out=12 -> 0x00000000",
                     "cmd bridge0 1 in=01000000 out=0 -> 0x00000000",
                     "cmd bridge0 2 in=- out=0 -> 0x00000000", "close bridge0", "release bridge0",
                     "release iterator"}));
    EXPECT_EQ(run.state["bridges"][0]["security"], "unlocked");
    EXPECT_EQ(run.state["bridges"][0]["attemptsLeft"], 5);
    EXPECT_EQ(run.state["bridges"][0]["passwordSet"], true) << "the user password stays";
}

// A file whose password the drive refuses: the alert says it was the file's and that it cost an
// attempt; nothing more is sent, and the person is not asked to type one instead.
TEST(MasterUnlockFromTheFile, ARefusalNamesTheFileAndCostsAnAttempt) {
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        Session run = runOn({lockedDrive()}, "command \"mulk\"\nalert 1\ncommand \"quit\"\n",
                            language, "user pw");
        const auto text = [&](const std::string& key) {
            return std::string(language) == "de" ? de(key) : en(key);
        };
        EXPECT_EQ(
            lines(run.outcome.transcript),
            (Lines{"menubar", "focus 128", "window MainWindow show", "beep",
                   alertLine(text("MasterPasswordRefused"), text("MasterFileUnlockRefusedDesc")),
                   "dismiss 1", "quit"}));
        EXPECT_EQ(unlockCalls(run.outcome), Lines{"cmd bridge0 1 in=01000000 out=0 -> 0xe00002e2"});
        EXPECT_EQ(run.outcome.exitStatus, 3);
        EXPECT_EQ(run.state["bridges"][0]["security"], "locked");
        EXPECT_EQ(run.state["bridges"][0]["attemptsLeft"], 4);
    }
}

// The file changes nothing for a drive the master password cannot unlock: the same alert, and
// nothing sent.
TEST(MasterUnlockFromTheFile, ADriveAtLevelMaximumIsStillSentNothing) {
    Session run = runOn({json{{"masterPassword", "master pw"}, {"security", "disabled"}}},
                        "command \"setp\"\ntext 401 \"max pw\"\ntext 402 \"max pw\"\nvalue 403 1\n"
                        "command \"spwd\"\nalert 1\ncommand \"mulk\"\nalert 1\ncommand \"quit\"\n",
                        "en", "master pw");
    EXPECT_THAT(
        lines(run.outcome.transcript),
        testing::Contains(alertLine(en("MasterAtMaximumError"), en("MasterAtMaximumErrorDesc"))));
    EXPECT_EQ(unlockCalls(run.outcome), Lines{});
    EXPECT_EQ(run.state["bridges"][0]["level"], "maximum");
}

TEST(MasterUnlock, TranscriptNeverShowsThePassword) {
    Session run = runOn({lockedDrive()}, masterUnlock("master pw"));
    EXPECT_EQ(run.outcome.transcript.find("master pw"), std::string::npos);
}

}  // namespace
