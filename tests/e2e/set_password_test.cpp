// Setting or changing a drive's password, end to end: the real binary on a simulated machine,
// the Set Password… menu item and its window worked by a script, judged by the transcript, the
// bus log, the drives' state file and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
// The menu item opens the window in place of the main window, the focus in its first field.
const Lines kWindowOpens = {"window MainWindow hide", "window SetPassword show", "focus 401"};
// Back to the main window once the password is set, or on Cancel.
const Lines kWindowCloses = {"window SetPassword hide", "window MainWindow show", "focus 128"};

Lines after(const Lines& first, const Lines& rest) {
    Lines all = first;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// The script that opens the window, types the password into both fields (the second as
// repeated), ticks the level box when maximum, and presses Set Password.
std::string setPassword(const std::string& typed, const std::string& repeated,
                        bool maximum = false) {
    return "command \"setp\"\ntext 401 " + quoted(typed) + "\ntext 402 " + quoted(repeated) + "\n" +
           (maximum ? "value 403 1\n" : "") + "command \"spwd\"\n";
}

struct Session {
    Outcome outcome;
    json state;  // the drives' state file after the run
};

Session runOn(const json& bridges, const std::string& script) {
    zt::test::TempDir dir;
    RunSpec run;
    run.machine = {{"bridges", bridges}, {"stateFile", dir.file("state.json")}};
    run.script = script;
    Session done{zt::test::runUtility(run), json()};
    done.state = json::parse(done.outcome.stateFile);
    return done;
}

// The bus log's "cmd" lines of one selector, whole.
Lines sent(const Outcome& o, int selector) {
    Lines found;
    const std::string start = "cmd bridge0 " + std::to_string(selector) + " ";
    for (const std::string& line : lines(o.busLog))
        if (line.rfind(start, 0) == 0)
            found.push_back(line);
    return found;
}

// The set password call as the bus log shows it: the control word (little-endian), the block.
std::string setPasswordLine(const std::string& password, bool maximum,
                            const std::string& result = "0x00000000") {
    return "cmd bridge0 5 in=" + std::string(maximum ? "0001" : "0000") + blockHex(password) +
           " out=0 -> " + result;
}

// The password a set password call of the bus log carried, from its block's bytes.
std::string passwordSent(const std::string& line) {
    std::size_t at = line.find(" in=");
    std::string hex = line.substr(at + 4 + 4, 64);  // past the control word
    std::string password;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        char byte = char(std::stoi(hex.substr(i, 2), nullptr, 16));
        if (byte == 0)
            break;
        password += byte;
    }
    return password;
}

TEST(SetPassword, ADriveWithoutOneGetsItAndAfterSwitchingOffIsLockedAndTakesIt) {
    Session set = runOn({{{"security", "disabled"}}},
                        setPassword("n3w pass!", "n3w pass!") + "alert 1\ncommand \"quit\"\n");
    EXPECT_EQ(lines(set.outcome.transcript),
              after(kStartUp,
                    after(kWindowOpens,
                          after({alertLine(en("PasswordSet"), en("PasswordSetDesc")), "dismiss 1"},
                                after(kWindowCloses, {"quit"})))));
    EXPECT_EQ(set.outcome.exitStatus, 0);
    EXPECT_EQ(set.outcome.out, "");
    Lines calls = sent(set.outcome, 5);
    ASSERT_EQ(calls, Lines{setPasswordLine("n3w pass!", false)});
    const json& drive = set.state["bridges"][0];
    EXPECT_EQ(drive["passwordSet"], true);
    EXPECT_EQ(drive["security"], "unlocked") << "it stays unlocked until switched off";
    EXPECT_FALSE(drive.contains("level")) << "level high";

    // Switched off and on: a new run on the drive as the state file left it (a drive with a
    // password comes back locked), with the password the bus log shows it was sent. The typed
    // password unlocks it, and no other does.
    json again = {{"password", passwordSent(calls[0])},
                  {"security", drive["passwordSet"] == true ? "locked" : "disabled"}};
    Session unlocked = runOn(json::array({again}),
                             "text 128 \"wrong\"\ncommand \"ok  \"\nalert 1\n"
                             "text 128 \"n3w pass!\"\ncommand \"ok  \"\n");
    EXPECT_EQ(unlocked.outcome.exitStatus, 0) << unlocked.outcome.transcript;
    EXPECT_EQ(unlocked.state["bridges"][0]["security"], "unlocked");
    EXPECT_EQ(unlocked.state["bridges"][0]["attemptsLeft"], 4) << "the wrong one was refused";
}

// The password of an unlocked drive is replaced: the old one no longer removes it, the new one
// does.
TEST(SetPassword, AnUnlockedDrivesPasswordIsReplaced) {
    Session changed = runOn({{{"password", "old one"}, {"security", "unlocked"}}},
                            setPassword("brand-new", "brand-new") +
                                "alert 1\n"
                                "text 128 \"old one\"\nvalue 129 1\ncommand \"ok  \"\nalert 1\n"
                                "text 128 \"brand-new\"\nvalue 129 1\ncommand \"ok  \"\n");
    EXPECT_EQ(changed.outcome.exitStatus, 0) << changed.outcome.transcript;
    EXPECT_EQ(sent(changed.outcome, 5), Lines{setPasswordLine("brand-new", false)});
    Lines unlocks = sent(changed.outcome, 1);
    ASSERT_EQ(unlocks.size(), 2u);
    EXPECT_THAT(unlocks[0], testing::EndsWith("0xe00002e2")) << "the old password is refused";
    EXPECT_THAT(unlocks[1], testing::EndsWith("0x00000000"));
    EXPECT_EQ(sent(changed.outcome, 6).size(), 1u) << "removed with the new password";
    EXPECT_EQ(changed.state["bridges"][0]["passwordSet"], false);
}

TEST(SetPassword, TheLevelOfTheCheckboxReachesTheDrive) {
    for (bool maximum : {false, true}) {
        Session set = runOn({{{"security", "disabled"}}},
                            setPassword("level test", "level test", maximum) + "alert 1\n");
        EXPECT_EQ(sent(set.outcome, 5), Lines{setPasswordLine("level test", maximum)}) << maximum;
        const json& drive = set.state["bridges"][0];
        EXPECT_EQ(drive["passwordSet"], true) << maximum;
        EXPECT_EQ(drive.contains("level"), maximum) << drive;
        if (maximum) {
            EXPECT_EQ(drive["level"], "maximum");
        }
    }
}

// What was typed is refused with its reason before anything is sent; both fields are emptied,
// so that a second press finds nothing typed.
struct TypedCase {
    const char* name;
    std::string typed;  // UTF-8
    std::string repeated;
    const char* alert;  // the strings-table key of its title; the message's is "<key>Desc"
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedAsTyped : public testing::TestWithParam<TypedCase> {};

TEST_P(RefusedAsTyped, SaysWhyAndSendsNothing) {
    const TypedCase& c = GetParam();
    Session run =
        runOn({{{"security", "disabled"}}, {{"password", "pw"}, {"security", "unlocked"}}},
              setPassword(c.typed, c.repeated) + "alert 1\ncommand \"spwd\"\nalert 1\n");
    const std::string key = c.alert;
    const std::string emptied = alertLine(en("NewPasswordEmpty"), en("NewPasswordEmptyDesc"));
    EXPECT_EQ(lines(run.outcome.transcript),
              after(kStartUp, after(kWindowOpens,
                                    {alertLine(en(key), en(key + "Desc")), "dismiss 1", "focus 401",
                                     emptied, "dismiss 1", "focus 401", "end-of-script"})));
    EXPECT_EQ(run.outcome.busLog, "") << "nothing after the opening check";
    EXPECT_EQ(run.outcome.exitStatus, 120);
    EXPECT_EQ(run.state["bridges"][0]["passwordSet"], false);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedAsTyped,
    testing::Values(
        TypedCase{"Mismatch", "secret1", "secret2", "NewPasswordMismatch"},
        TypedCase{"SecondEmpty", "secret1", "", "NewPasswordMismatch"},
        TypedCase{"Empty", "", "", "NewPasswordEmpty"},
        TypedCase{"ThirtyThreeBytes", std::string(33, 'k'), std::string(33, 'k'),
                  "NewPasswordTooLong"},
        TypedCase{"FarTooLong", std::string(300, 'k'), std::string(300, 'k'), "NewPasswordTooLong"},
        TypedCase{"BeyondAscii",
                  "Gr\xC3\xBC\xC3\x9F"
                  "e",
                  "Gr\xC3\xBC\xC3\x9F"
                  "e",
                  "NewPasswordNotPrintable"},
        TypedCase{"ControlCharacter", "two\nlines", "two\nlines", "NewPasswordNotPrintable"},
        TypedCase{"Delete", "rub\x7Fout", "rub\x7Fout", "NewPasswordNotPrintable"}),
    [](const testing::TestParamInfo<TypedCase>& info) { return info.param.name; });

TEST(SetPassword, ThirtyTwoPrintableBytesAreSetWhole) {
    const std::string longest = " !~0123456789abcdefghijklmnopqrs";
    ASSERT_EQ(longest.size(), 32u);
    Session run = runOn({{{"security", "disabled"}}}, setPassword(longest, longest) + "alert 1\n");
    EXPECT_EQ(sent(run.outcome, 5), Lines{setPasswordLine(longest, false)});
}

// A drive in a state that refuses the password is sent nothing but the status query, and its
// alert says why; the window stays, and a quit then ends with the set password's failure.
struct DriveCase {
    const char* name;
    json bridges;
    bool toldAtOpening;  // the opening check has told it already (its alert is dismissed first)
    const char* alert;   // the strings-table key of its title; the message's is "<key>Desc"
};

void PrintTo(const DriveCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedForTheDrive : public testing::TestWithParam<DriveCase> {};

TEST_P(RefusedForTheDrive, BeforeAnythingIsSent) {
    const DriveCase& c = GetParam();
    Session run = runOn(c.bridges, std::string(c.toldAtOpening ? "alert 1\n" : "") +
                                       setPassword("n3w pass", "n3w pass") +
                                       "alert 1\ncommand \"not!\"\ncommand \"quit\"\n");
    const std::string key = c.alert;
    Lines shown = lines(run.outcome.transcript);
    auto opened = std::search(shown.begin(), shown.end(), kWindowOpens.begin(), kWindowOpens.end());
    ASSERT_NE(opened, shown.end()) << run.outcome.transcript;
    EXPECT_EQ(Lines(opened + kWindowOpens.size(), shown.end()),
              after({"beep", alertLine(en(key), en(key + "Desc")), "dismiss 1", "focus 401"},
                    after(kWindowCloses, {"quit"})));
    EXPECT_EQ(run.outcome.exitStatus, 9);
    EXPECT_EQ(sent(run.outcome, 5), Lines{});
    EXPECT_EQ(run.outcome.busLog.find(" 1 in="), std::string::npos) << "no unlock attempt either";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedForTheDrive,
    testing::Values(
        DriveCase{
            "Locked", {{{"password", "old"}, {"security", "locked"}}}, false, "UnlockFirstError"},
        DriveCase{
            "Frozen", {{{"password", "old"}, {"security", "frozen"}}}, true, "SecurityFrozenError"},
        DriveCase{"FrozenWithoutPassword", {{{"security", "frozen"}}}, true, "SecurityFrozenError"},
        DriveCase{"AttemptsUsedUp",
                  {{{"password", "old"}, {"security", "locked"}, {"attemptsLeft", 0}}},
                  true,
                  "AttemptsExhaustedError"},
        DriveCase{"StatusUnreadable",
                  {{{"security", "disabled"}, {"fail", {{"4", "0xe00002bc"}}}}},
                  false,
                  "SetPasswordFailed"},
        DriveCase{"StatusNotAnswered",
                  {{{"security", "disabled"}, {"fail", {{"4", "0xe00002ed"}}}}},
                  false,
                  "NotConnectedError"},
        DriveCase{"NoDrive", json::array(), false, "NoDeviceError"}),
    [](const testing::TestParamInfo<DriveCase>& info) { return info.param.name; });

// Every drive is asked; the one that cannot take the password is named with why, and the one
// that took it is named too.
TEST(SetPassword, OfTwoDrivesTheLockedOneIsNamedAndTheOtherGetsThePassword) {
    Session run = runOn({{{"password", "old"}, {"security", "locked"}}, {{"security", "disabled"}}},
                        setPassword("n3w pass", "n3w pass") + "alert 1\n");
    EXPECT_THAT(lines(run.outcome.transcript),
                testing::Contains(alertLine(
                    en("UnlockFirstError"),
                    en("UnlockFirstErrorDesc") +
                        en("DrivesPasswordNotSet", "", "bridge0 (" + en("ReasonLocked") + ")") +
                        en("DrivesPasswordSet", "", "", "bridge1"))));
    EXPECT_EQ(run.state["bridges"][0]["security"], "locked");
    EXPECT_EQ(run.state["bridges"][1]["passwordSet"], true);
    EXPECT_THAT(run.outcome.busLog,
                testing::HasSubstr("cmd bridge1 5 in=0000" + blockHex("n3w pass")));
    EXPECT_THAT(run.outcome.busLog, testing::Not(testing::HasSubstr("cmd bridge0 5 ")));
}

// A refusal of the drive itself chooses the alert by its code, as the unlock's do; a code
// without an alert of its own gets the set password's.
TEST(SetPassword, TheDrivesRefusalChoosesTheAlert) {
    const std::pair<const char*, const char*> refusals[] = {{"0xe00002d5", "DriveBusyError"},
                                                            {"0xe00002bc", "SetPasswordFailed"}};
    for (const auto& [code, alert] : refusals) {
        Session run = runOn({{{"security", "disabled"}, {"fail", {{"5", code}}}}},
                            setPassword("n3w pass", "n3w pass") + "alert 1\n");
        const std::string key = alert;
        EXPECT_THAT(lines(run.outcome.transcript),
                    testing::Contains(alertLine(en(key), en(key + "Desc"))))
            << code;
        EXPECT_EQ(run.outcome.out, "Error ZTCmdSetSecurityPassword failed!") << code;
        EXPECT_EQ(run.state["bridges"][0]["passwordSet"], false) << code;
    }
}

// Cancel keeps nothing: opened again, the window has empty fields (Set Password finds nothing
// typed) and its level box is cleared.
TEST(SetPassword, CancelGoesBackSendingNothingAndKeepingNothing) {
    Session run = runOn({{{"security", "disabled"}}},
                        "command \"setp\"\ntext 401 \"typed\"\ntext 402 \"typed\"\nvalue 403 1\n"
                        "command \"not!\"\ncommand \"setp\"\ncommand \"spwd\"\nalert 1\n");
    Lines reopened = after({"value 403 0"}, kWindowOpens);
    EXPECT_EQ(lines(run.outcome.transcript),
              after(kStartUp,
                    after(kWindowOpens,
                          after(kWindowCloses,
                                after(reopened, {alertLine(en("NewPasswordEmpty"),
                                                           en("NewPasswordEmptyDesc")),
                                                 "dismiss 1", "focus 401", "end-of-script"})))));
    EXPECT_EQ(run.outcome.busLog, "");
}

// The window's alerts in German, as the language chooses: a refusal as typed, a locked drive
// named with its reason, and the password set on the other.
TEST(SetPassword, TellsItInGerman) {
    RunSpec run;
    run.machine = {
        {"language", "de"},
        {"bridges", {{{"password", "alt"}, {"security", "locked"}}, {{"security", "disabled"}}}}};
    run.script = setPassword("neu 1", "neu 2") +
                 "alert 1\ntext 401 \"neu 1\"\ntext 402 \"neu 1\"\ncommand \"spwd\"\nalert 1\n";
    Outcome o = zt::test::runUtility(run);
    Lines shown = lines(o.transcript);
    EXPECT_THAT(shown, testing::Contains(
                           alertLine(de("NewPasswordMismatch"), de("NewPasswordMismatchDesc"))));
    EXPECT_THAT(shown,
                testing::Contains(alertLine(
                    de("UnlockFirstError"),
                    de("UnlockFirstErrorDesc") +
                        de("DrivesPasswordNotSet", "", "bridge0 (" + de("ReasonLocked") + ")") +
                        de("DrivesPasswordSet", "", "", "bridge1"))));
}

TEST(SetPassword, TranscriptNeverShowsThePassword) {
    Session run = runOn({{{"security", "disabled"}}},
                        setPassword("hunter2", "hunter3") +
                            "alert 1\ntext 401 \"hunter2\"\ntext 402 \"hunter2\"\n"
                            "command \"spwd\"\nalert 1\n");
    EXPECT_EQ(run.state["bridges"][0]["passwordSet"], true);
    EXPECT_EQ(run.outcome.transcript.find("hunter"), std::string::npos);
}

}  // namespace
