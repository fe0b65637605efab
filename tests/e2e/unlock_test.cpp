// Start-up and the unlock flow, end to end: the real binary on a simulated machine, driven by
// a script, judged by its transcript, its diagnostics, the bus log and its exit status.
#include <MacTypes.h>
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
using zt::test::en;
using zt::test::lines;
using zt::test::Outcome;
using zt::test::RunSpec;
using Lines = std::vector<std::string>;

const Lines kStartUp = {"menubar", "focus 128", "window MainWindow show"};

Lines after(const Lines& first, const Lines& rest) {
    Lines all = first;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

json lockedDrive(const std::string& password = "secret") {
    return {{"password", password}, {"security", "locked"}};
}

Outcome unlock(json bridges, const std::string& script) {
    RunSpec run;
    run.machine = {{"bridges", bridges}};
    run.script = script;
    return zt::test::runUtility(run);
}

// The "cmd" lines of the bus log for one selector, without their data fields.
Lines commands(const Outcome& outcome) {
    Lines found;
    for (const std::string& line : lines(outcome.busLog))
        if (line.rfind("cmd ", 0) == 0)
            found.push_back(line.substr(0, line.find(" in=")) + line.substr(line.find(" -> ")));
    return found;
}

TEST(StartUp, ShowsTheMainWindowWithTheFocusInThePasswordField) {
    Outcome o = unlock(json::array(), "");
    EXPECT_EQ(lines(o.transcript), after(kStartUp, {"end-of-script"}));
    EXPECT_EQ(o.exitStatus, 120);
    EXPECT_EQ(o.out, "");
}

// As the window opens, every drive is asked for its status and nothing else; a drive that no
// password can help as things stand is told at once, with the bell, and the window stays.
struct OpeningCase {
    const char* name;
    json bridges;
    Lines shown;  // after the start-up
};

void PrintTo(const OpeningCase& c, std::ostream* os) {
    *os << c.name;
}

class OpeningCheck : public testing::TestWithParam<OpeningCase> {};

TEST_P(OpeningCheck, TellsWhatNoPasswordCanChangeBeforeAnythingIsTyped) {
    const OpeningCase& c = GetParam();
    Outcome o = unlock(c.bridges, c.shown.empty() ? "" : "alert 1\n");
    Lines expected = c.shown;
    if (!expected.empty())
        expected.push_back("dismiss 1");
    expected.push_back("end-of-script");
    EXPECT_EQ(lines(o.transcript), after(kStartUp, expected));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.exitStatus, 120);
    EXPECT_EQ(o.busLog, "") << "nothing after the opening check";
    Lines sent;
    for (const std::string& line : lines(o.openingCheck))
        if (line.rfind("cmd ", 0) == 0)
            sent.push_back(line.substr(0, line.find(" in=")));
    Lines queries;
    for (std::size_t i = 0; i < c.bridges.size(); ++i)
        queries.push_back("cmd bridge" + std::to_string(i) + " 4");
    EXPECT_EQ(sent, queries);
}

json driveIn(const json& fields) {
    json drive = lockedDrive();
    drive.update(fields);
    return drive;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpeningCheck,
    testing::Values(
        OpeningCase{"LockedDriveWaitsForThePassword", {lockedDrive()}, {}},
        OpeningCase{"DriveWithoutPasswordWaitsToo", {{{"security", "disabled"}}}, {}},
        OpeningCase{"FrozenDrive",
                    {driveIn({{"security", "frozen"}})},
                    {"beep", alertLine(en("SecurityFrozenError"), en("SecurityFrozenErrorDesc"))}},
        OpeningCase{
            "AttemptsUsedUp",
            {driveIn({{"attemptsLeft", 0}})},
            {"beep", alertLine(en("AttemptsExhaustedError"), en("AttemptsExhaustedErrorDesc"))}},
        OpeningCase{"EnclosureWithoutPassThrough",
                    {driveIn({{"fail", {{"4", "0xe3ff8003"}}}})},
                    {"beep", alertLine(en("NoPassThroughError"), en("NoPassThroughErrorDesc"))}},
        OpeningCase{"OneOfTwoFrozenIsNamedAndTheOtherSaidUsable",
                    {driveIn({{"security", "frozen"}}), lockedDrive()},
                    {"beep", alertLine(en("SecurityFrozenError"),
                                       en("SecurityFrozenErrorDesc") +
                                           en("DrivesNotUsable", "",
                                              "bridge0 (" + en("ReasonSecurityFrozen") + ")") +
                                           en("DrivesUsable", "", "", "bridge1"))}}),
    [](const auto& info) { return std::string(info.param.name); });

// A start-up failure ends with its own status and says so on standard error, with the failing
// call's code, after whatever the platform said about the bundle (which here has no strings
// table, so the text falls back to its key).
std::string startUpMessage(OSStatus code) {
    return "zantrel-unlock: StartUpFailed (" + std::to_string(code) + ")\n";
}

TEST(StartUp, MissingInterfaceFileEndsWithTheStartUpStatusAndShowsNothing) {
    zt::test::TempDir bundle;  // an empty bundle: no interface file, no strings
    RunSpec run;
    run.environment["ZANTREL_BUNDLE"] = bundle.path();
    Outcome o = zt::test::runUtility(run);
    EXPECT_EQ(o.transcript, "");
    EXPECT_EQ(o.exitStatus, 7);
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(o.err, testing::EndsWith(startUpMessage(kIBCarbonRuntimeCantFindNibFile)));
}

TEST(StartUp, MissingEraseWindowEndsBeforeTheMainWindowIsShown) {
    zt::test::TempDir bundle;
    std::string interface =
        zt::test::readFile(std::string(ZT_SOURCE_DIR) + "/resources/main.interface");
    // Rename the erase window's object so that the lookup of "SecureErase" fails.
    std::size_t at = interface.find("SecureErase");
    ASSERT_NE(at, std::string::npos);
    interface.replace(at, 11, "SomethingEl");
    bundle.write("main.interface", interface);
    RunSpec run;
    run.environment["ZANTREL_BUNDLE"] = bundle.path();
    Outcome o = zt::test::runUtility(run);
    EXPECT_EQ(lines(o.transcript), Lines{"menubar"});
    EXPECT_EQ(o.exitStatus, 7);
    EXPECT_THAT(o.err, testing::EndsWith(startUpMessage(kIBCarbonRuntimeCantFindObject)));
}

TEST(Unlock, RightPasswordUnlocksMountsAndQuits) {
    Outcome o = unlock({lockedDrive()}, "text 128 \"secret\"\ncommand \"ok  \"\n");
    EXPECT_EQ(lines(o.transcript), after(kStartUp, {"quit"}));
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(lines(o.busLog),
              (Lines{"open bridge0", "cmd bridge0 4 in=- out=12 -> 0x00000000",
                     "cmd bridge0 1 in=" + blockHex("secret") + " out=0 -> 0x00000000",
                     "cmd bridge0 2 in=- out=0 -> 0x00000000", "close bridge0", "release bridge0",
                     "release iterator"}));
}

TEST(Unlock, TickedOrMixedCheckboxRemovesThePasswordBeforeMounting) {
    for (int value : {1, 2}) {
        Outcome o = unlock({lockedDrive()}, "text 128 \"secret\"\nvalue 129 " +
                                                std::to_string(value) + "\ncommand \"ok  \"\n");
        EXPECT_EQ(o.exitStatus, 0) << value;
        EXPECT_EQ(commands(o),
                  (Lines{"cmd bridge0 4 -> 0x00000000", "cmd bridge0 1 -> 0x00000000",
                         "cmd bridge0 6 -> 0x00000000", "cmd bridge0 2 -> 0x00000000"}))
            << value;
    }
}

TEST(Unlock, WrongPasswordBeepsAndAlertsThenASecondTrySucceeds) {
    Outcome o = unlock({lockedDrive()},
                       "text 128 \"guess\"\ncommand \"ok  \"\nalert 1\n"
                       "text 128 \"secret\"\ncommand \"ok  \"\n");
    EXPECT_EQ(lines(o.transcript),
              after(kStartUp, {"beep", alertLine(en("PasswordError"), en("PasswordErrorDesc")),
                               "dismiss 1", "quit"}));
    EXPECT_EQ(o.out, "Error ZTCmdUnlock failed!");
    EXPECT_EQ(o.exitStatus, 0);
    Lines sent = commands(o);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_NE(sent[1], "cmd bridge0 1 -> 0x00000000");  // the wrong password was refused
    EXPECT_EQ(sent[3], "cmd bridge0 1 -> 0x00000000");
}

TEST(Unlock, FailedMountAlertsAndKeepsTheWindow) {
    json drive = lockedDrive();
    drive["fail"] = {{"2", "0xe00002ca"}};
    Outcome o = unlock({drive}, "text 128 \"secret\"\ncommand \"ok  \"\nalert 1\n");
    EXPECT_EQ(lines(o.transcript),
              after(kStartUp, {"beep", alertLine(en("PasswordError"), en("PasswordErrorDesc")),
                               "dismiss 1", "end-of-script"}));
    EXPECT_EQ(o.out, "Error ZTCmdMountDrive failed!");
    EXPECT_EQ(o.exitStatus, 120);
}

// The second drive is still unlocked and mounted, but the unlock is not reported done: the
// alert names the first, with why.
TEST(Unlock, FirstOfTwoDevicesFailingDoesNotStopTheSecondNorHideBehindIt) {
    Outcome o = unlock({lockedDrive("other"), lockedDrive()},
                       "text 128 \"secret\"\ncommand \"ok  \"\nalert 1\n");
    EXPECT_EQ(
        lines(o.transcript),
        after(kStartUp,
              {"beep",
               alertLine(en("PasswordError"),
                         en("PasswordErrorDesc") +
                             en("DrivesNotUnlocked", "", "bridge0 (" + en("ReasonRefused") + ")") +
                             en("DrivesUnlocked", "", "", "bridge1")),
               "dismiss 1", "end-of-script"}));
    EXPECT_EQ(o.out, "Error ZTCmdUnlock failed!");
    EXPECT_EQ(o.exitStatus, 120);
    Lines sent = commands(o);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "cmd bridge1 1 -> 0x00000000"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "cmd bridge1 2 -> 0x00000000"), sent.end());
}

// Of two drives, the first is gone (it answers as a disk that is no longer there): the alert
// says so rather than blaming the password, names it, and says the other was unlocked.
TEST(Unlock, OneOfTwoDrivesGoneIsNamedAndTheOtherSaidUnlocked) {
    json gone = lockedDrive();
    gone["fail"] = {{"1", "0xe00002ed"}};  // kIOReturnNotResponding
    Outcome o = unlock({gone, lockedDrive()}, "text 128 \"secret\"\ncommand \"ok  \"\nalert 1\n");
    EXPECT_EQ(lines(o.transcript),
              after(kStartUp, {"beep",
                               alertLine(en("NotConnectedError"),
                                         en("NotConnectedErrorDesc") +
                                             en("DrivesNotUnlocked", "",
                                                "bridge0 (" + en("ReasonNotConnected") + ")") +
                                             en("DrivesUnlocked", "", "", "bridge1")),
                               "dismiss 1", "end-of-script"}));
    EXPECT_EQ(o.exitStatus, 120);
}

TEST(Unlock, NoDeviceSaysSoInsteadOfQuitting) {
    for (bool nullIterator : {false, true}) {
        RunSpec run;
        run.machine = {{"iokit", {{"nullIterator", nullIterator}}}};
        run.script = "text 128 \"secret\"\ncommand \"ok  \"\nalert 1\n";
        Outcome o = zt::test::runUtility(run);
        EXPECT_EQ(lines(o.transcript),
                  after(kStartUp, {"beep", alertLine(en("NoDeviceError"), en("NoDeviceErrorDesc")),
                                   "dismiss 1", "end-of-script"}));
        EXPECT_EQ(o.out, nullIterator ? "No matching USB devices found." : "");
    }
}

struct BlockCase {
    const char* name;
    std::string typed;     // UTF-8, as typed
    std::string expected;  // the Mac OS Roman bytes sent
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class PasswordBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(PasswordBlock, CarriesThePasswordZeroFilled) {
    const BlockCase& c = GetParam();
    Outcome o = unlock({{{"security", "unlocked"}, {"password", "x"}}},
                       "text 128 " + zt::test::quoted(c.typed) + "\ncommand \"ok  \"\nalert 1\n");
    Lines log = lines(o.busLog);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2].substr(0, log[2].find(" out=")), "cmd bridge0 1 in=" + blockHex(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordBlock,
    testing::Values(BlockCase{"OneByte", "k", "k"},
                    BlockCase{"ThirtyOneBytes", std::string(31, 'k'), std::string(31, 'k')},
                    BlockCase{"ThirtyTwoBytesWithoutTerminator", std::string(32, 'k'),
                              std::string(32, 'k')},
                    BlockCase{"WesternEuropean",
                              "Gr\xC3\xBC\xC3\x9F"
                              "e \xE2\x82\xAC",
                              "Gr\x9F\xA7"
                              "e \xDB"}),
    [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST(Unlock, PasswordThatCannotBeSentWholeTouchesNoDevice) {
    const std::string invalid[] = {std::string(33, 'k'), "\xE6\x97\xA5\xE6\x9C\xAC"};
    for (const std::string& typed : invalid) {
        Outcome o = unlock({lockedDrive()},
                           "text 128 " + zt::test::quoted(typed) + "\ncommand \"ok  \"\nalert 1\n");
        EXPECT_EQ(
            lines(o.transcript),
            after(kStartUp, {"beep", alertLine(en("PasswordInvalid"), en("PasswordInvalidDesc")),
                             "dismiss 1", "end-of-script"}));
        EXPECT_EQ(o.busLog, "");
    }
}

// A password with characters outside ASCII: before anything is sent the person is told that
// another tool may have set it with other bytes; Cancel sends nothing and keeps the field for
// changing it, OK sends it.
TEST(Unlock, PasswordBeyondAsciiIsSentOnlyOnceThePersonConfirms) {
    const std::string typed =
        "Gr\xC3\xBC\xC3\x9F"
        "e";  // "Grüße"
    const std::string asked = alertLine(en("PasswordNotAscii"), en("PasswordNotAsciiDesc"));
    json drive = lockedDrive(typed);
    Outcome stopped =
        unlock({drive}, "text 128 " + zt::test::quoted(typed) + "\ncommand \"ok  \"\nalert 2\n");
    EXPECT_EQ(lines(stopped.transcript),
              after(kStartUp, {asked, "dismiss 2", "focus 128", "end-of-script"}));
    EXPECT_EQ(stopped.busLog, "");
    EXPECT_EQ(stopped.exitStatus, 120);

    Outcome sent =
        unlock({drive}, "text 128 " + zt::test::quoted(typed) + "\ncommand \"ok  \"\nalert 1\n");
    EXPECT_EQ(lines(sent.transcript), after(kStartUp, {asked, "dismiss 1", "quit"}));
    EXPECT_EQ(sent.exitStatus, 0);

    Outcome ascii =
        unlock({lockedDrive()}, "text 128 \"secret\"\ncommand \"ok  \"\n");  // not asked
    EXPECT_EQ(lines(ascii.transcript), after(kStartUp, {"quit"}));
}

// An empty field is no request: nothing reaches any drive, the bell rings and the focus goes
// back to the field; the window stays. Whether the field was never typed in, emptied by the
// script, or the checkbox is ticked makes no difference.
struct EmptyCase {
    const char* name;
    std::string script;
};

void PrintTo(const EmptyCase& c, std::ostream* os) {
    *os << c.name;
}

class EmptyPassword : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyPassword, SendsNothingBeepsAndKeepsTheFocusInTheField) {
    Outcome o = unlock({lockedDrive(), lockedDrive()}, GetParam().script + "command \"ok  \"\n");
    EXPECT_EQ(lines(o.transcript), after(kStartUp, {"beep", "focus 128", "end-of-script"}));
    EXPECT_EQ(o.busLog, "");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.exitStatus, 120);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EmptyPassword,
    testing::Values(EmptyCase{"NeverTyped", ""}, EmptyCase{"Emptied", "text 128 \"\"\n"},
                    EmptyCase{"TypedThenEmptied", "text 128 \"secret\"\ntext 128 \"\"\n"},
                    EmptyCase{"RemovePasswordTicked", "value 129 1\n"}),
    [](const testing::TestParamInfo<EmptyCase>& info) { return info.param.name; });

// After a drive refuses the password, the field is empty: Enter alone (Unlock again) sends
// nothing more. A password that was never sent (not sendable, no drive) stays for correcting.
struct RefusalCase {
    const char* name;
    json drive;         // null: no drive attached
    std::string typed;  // UTF-8
    std::string title;  // the alert's strings-table keys
    std::string message;
    bool emptied;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

json failingDrive(const char* selector, const char* code) {
    json drive = lockedDrive();
    drive["fail"] = {{selector, code}};
    return drive;
}

class AfterAFailedUnlock : public testing::TestWithParam<RefusalCase> {};

TEST_P(AfterAFailedUnlock, TheFieldIsEmptiedOnlyWhenADriveRefused) {
    const RefusalCase& c = GetParam();
    RunSpec run;
    run.machine = {{"bridges", c.drive.is_null() ? json::array() : json::array({c.drive})}};
    run.script = "text 128 " + zt::test::quoted(c.typed) +
                 "\ncommand \"ok  \"\nalert 1\ncommand \"ok  \"\nalert 1\n";
    Outcome o = zt::test::runUtility(run);
    const std::string alert = alertLine(en(c.title), en(c.message));
    Lines expected = after(kStartUp, {"beep", alert, "dismiss 1"});
    if (c.emptied)
        expected = after(expected, {"beep", "focus 128", "error 5 no alert on screen"});
    else
        expected = after(expected, {"beep", alert, "dismiss 1", "end-of-script"});
    EXPECT_EQ(lines(o.transcript), expected);
    // A refused password reached the drive once, however often Unlock was pressed; one that
    // could not be sent, or found no drive, never did.
    std::size_t unlocks = 0;
    for (const std::string& line : commands(o)) unlocks += line.rfind("cmd bridge0 1 ", 0) == 0;
    EXPECT_EQ(unlocks, c.emptied ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AfterAFailedUnlock,
    testing::Values(RefusalCase{"WrongPassword", lockedDrive(), "guess", "PasswordError",
                                "PasswordErrorDesc", true},
                    RefusalCase{"AttemptsExhausted", failingDrive("1", "0xe3ff8001"), "secret",
                                "AttemptsExhaustedError", "AttemptsExhaustedErrorDesc", true},
                    RefusalCase{"SecurityFrozen", failingDrive("1", "0xe3ff8002"), "secret",
                                "SecurityFrozenError", "SecurityFrozenErrorDesc", true},
                    RefusalCase{"NotPrivileged", failingDrive("1", "0xe00002c1"), "secret",
                                "NotPrivilegedError", "NotPrivilegedErrorDesc", true},
                    RefusalCase{"NotMounted", failingDrive("2", "0xe3ff8005"), "secret",
                                "NotMountedError", "NotMountedErrorDesc", true},
                    RefusalCase{"NotSendable", lockedDrive(), std::string(33, 'k'),
                                "PasswordInvalid", "PasswordInvalidDesc", false},
                    RefusalCase{"NoDrive", json(), "secret", "NoDeviceError", "NoDeviceErrorDesc",
                                false}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A drive whose status says that no unlock can succeed (frozen, or its attempts used up) gets
// the alert the opening check told it with as soon as Unlock is pressed, and no attempt; any
// other drive is unlocked as ever.
struct NoAttemptCase {
    const char* name;
    json bridges;
    std::string alert;     // the strings-table key of its title; the message's is "<key>Desc"
    std::string listed;    // with several drives: the list of those not unlocked and why
    Lines unlockAttempts;  // the unlock calls the bus log shows, without their data
};

void PrintTo(const NoAttemptCase& c, std::ostream* os) {
    *os << c.name;
}

class UnlockOfADriveNoPasswordHelps : public testing::TestWithParam<NoAttemptCase> {};

TEST_P(UnlockOfADriveNoPasswordHelps, IsToldAtOnceAndSentNoAttempt) {
    const NoAttemptCase& c = GetParam();
    Outcome o = unlock(c.bridges, "alert 1\ntext 128 \"secret\"\ncommand \"ok  \"\nalert 1\n");
    Lines shown = lines(o.transcript);
    ASSERT_GE(shown.size(), kStartUp.size() + 3) << o.transcript;
    EXPECT_EQ(Lines(shown.begin() + long(kStartUp.size()) + 3, shown.end()),
              (Lines{"beep", alertLine(en(c.alert), en(c.alert + "Desc") + c.listed), "dismiss 1",
                     "end-of-script"}));
    Lines attempts;
    for (const std::string& line : commands(o))
        if (line.find(" 1 -> ") != std::string::npos)
            attempts.push_back(line);
    EXPECT_EQ(attempts, c.unlockAttempts);
    EXPECT_EQ(o.out, "") << "no unlock failed: none was sent";
    EXPECT_EQ(o.exitStatus, 120);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnlockOfADriveNoPasswordHelps,
    testing::Values(
        NoAttemptCase{"Frozen", {driveIn({{"security", "frozen"}})}, "SecurityFrozenError", "", {}},
        NoAttemptCase{
            "AttemptsUsedUp", {driveIn({{"attemptsLeft", 0}})}, "AttemptsExhaustedError", "", {}},
        NoAttemptCase{"FrozenBesideALockedOne",
                      {driveIn({{"security", "frozen"}}), lockedDrive()},
                      "SecurityFrozenError",
                      en("DrivesNotUnlocked", "", "bridge0 (" + en("ReasonSecurityFrozen") + ")") +
                          en("DrivesUnlocked", "", "", "bridge1"),
                      {"cmd bridge1 1 -> 0x00000000"}}),
    [](const testing::TestParamInfo<NoAttemptCase>& info) { return info.param.name; });

TEST(Unlock, OtherCommandsReachTheApplicationsQuit) {
    Outcome o = unlock({lockedDrive()}, "command \"quit\"\n");
    EXPECT_EQ(lines(o.transcript), after(kStartUp, {"quit"}));
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(o.busLog, "");
}

TEST(Unlock, TranscriptNeverShowsThePassword) {
    Outcome o = unlock({lockedDrive("hunter2")},
                       "text 128 \"hunter1\"\ncommand \"ok  \"\nalert 1\ntext 128 "
                       "\"hunter2\"\ncommand \"ok  \"\n");
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(o.transcript.find("hunter"), std::string::npos);
}

TEST(Unlock, MissingStringsFallBackToTheirKeys) {
    zt::test::TempDir bundle;
    bundle.write("main.interface",
                 zt::test::readFile(std::string(ZT_SOURCE_DIR) + "/resources/main.interface"));
    RunSpec run;
    run.machine = {{"bridges", {lockedDrive()}}};
    run.environment["ZANTREL_BUNDLE"] = bundle.path();
    run.script = "text 128 \"wrong\"\ncommand \"ok  \"\nalert 1\n";
    Outcome o = zt::test::runUtility(run);
    EXPECT_EQ(lines(o.transcript),
              after(kStartUp, {"beep", alertLine("PasswordError", "PasswordErrorDesc"), "dismiss 1",
                               "end-of-script"}));
}

}  // namespace
