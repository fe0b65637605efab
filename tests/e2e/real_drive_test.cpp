// The real binary on real-drive paths, end to end: no simulated machine, the drive named with
// --device, and the SAT driver talking SG_IO to an emulated disk (the preload library) on a
// made-up path. Each run is judged by what the person was shown (the transcript, or the
// terminal's screen), the exit status, the diagnostics on standard output, and the emulated
// drive's state file afterwards; hdparm, run on the same emulated disk, is the peer that sets
// the password and reads the drive's state back. Nothing here reaches a real disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/emulated_disk.h"
#include "support/run_utility.h"
#include "support/strings_table.h"
#include "support/tmux_terminal.h"

namespace {

using nlohmann::json;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using zt::test::alertLine;
using zt::test::EmulatedDisks;
using zt::test::en;
using zt::test::lines;
using zt::test::Outcome;
using zt::test::ProcessResult;
using zt::test::RunSpec;
using zt::test::TempDir;
using Lines = std::vector<std::string>;

const Lines kStartUp = {"menubar", "focus 128", "window MainWindow show"};
const std::string kMasterPassword = "factory-master";

// The emulation's environment, and a system bus that does not exist: the mount after an unlock
// is then the rescan alone, whatever runs on this machine.
std::map<std::string, std::string> environmentOf(const EmulatedDisks& disks) {
    std::map<std::string, std::string> env = disks.environment();
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + disks.descriptionFile() + ".no-bus";
    return env;
}

// The utility headless on the first emulated disk, named with --device, more options after it.
Outcome runOn(const EmulatedDisks& disks, const std::string& script,
              const std::vector<std::string>& options = {}) {
    RunSpec spec;
    spec.useMachine = false;
    spec.script = script;
    spec.environment = environmentOf(disks);
    spec.arguments = {"--device", disks.path()};
    spec.arguments.insert(spec.arguments.end(), options.begin(), options.end());
    return zt::test::runUtility(spec);
}

// A program (hdparm) on the first emulated disk's made-up path, with the preload.
ProcessResult hdparm(const EmulatedDisks& disks, std::vector<std::string> args) {
    if (!zt::test::absentFromRealFileSystem(disks.path())) {
        ADD_FAILURE() << disks.path() << " exists on the real file system: not run";
        return {};
    }
    args.insert(args.begin(), "hdparm");
    args.push_back(disks.path());
    return zt::test::runProgram(args, disks.environment());
}

// The name the erase warning gives the emulated drive: model, serial and node.
const std::string kDriveName = "ZANTREL EMULATED DISK ZT0000000001 (/dev/zt-emulated/disk0)";

// A transcript line, where "alert <TitleKey> <MessageKey>" stands for that alert in English
// and "warning <minutes>" for the erase warning with the drive's estimate and its name.
std::string shown(const std::string& line) {
    if (line.rfind("alert ", 0) == 0) {
        std::size_t space = line.find(' ', 6);
        return alertLine(en(line.substr(6, space - 6)), en(line.substr(space + 1)));
    }
    if (line.rfind("warning ", 0) == 0) {
        std::string minutes = line.substr(8);
        return alertLine(en("WarnString", minutes), en("ExplanationString", minutes) +
                                                        en("TimeRequired", minutes) +
                                                        en("EraseDriveNames", minutes, kDriveName));
    }
    return line;
}

// Whether any entry of the drive's history contains part.
bool inHistory(const json& state, const std::string& part) {
    for (const auto& entry : state["history"])
        if (entry.get<std::string>().find(part) != std::string::npos)
            return true;
    return false;
}

// ---- Headless runs, one per drive and what is asked of it ----------------------------------

const std::string kUnlock = "text 128 \"secret\"\ncommand \"ok  \"\nalert 1\n";
const std::string kWrongUnlock = "text 128 \"Secret\"\ncommand \"ok  \"\nalert 1\n";
const std::string kUnlockAndRemove = "text 128 \"secret\"\nvalue 129 1\ncommand \"ok  \"\n";
const std::string kErase = "command \"fgot\"\nalert 1\nwait 1\nalert 1\n";
// Without a master password file the master password window comes first: typed there, or
// given up.
const std::string kEraseWithTypedMaster = "command \"fgot\"\ntext 301 \"" + kMasterPassword +
                                          "\"\ncommand \"mstr\"\nalert 1\nwait 1\nalert 1\n";
const std::string kEraseGivenUp = "command \"fgot\"\ncommand \"not!\"\n";
// A drive no password can help is told as the window opens; the person still tries, and is
// told again without an attempt reaching the drive.
const std::string kUnlockAfterTheOpeningAlert = "alert 1\n" + kUnlock;

// The unlock refused, with the bell and an alert that stays for another try.
Lines refusedUnlock(const std::string& alert) {
    return {"beep", alert, "dismiss 1", "end-of-script"};
}

// The same alert as the window opens, then again when the unlock is refused.
Lines toldAtOnceThenRefused(const std::string& alert) {
    return {"beep", alert, "dismiss 1", "beep", alert, "dismiss 1", "end-of-script"};
}

// The master password window, shown and left (with Continue or Cancel).
const Lines kMasterPasswordWindow = {
    "window MainWindow hide",     "window MasterPassword show", "focus 301",
    "window MasterPassword hide", "window MainWindow show",     "focus 128"};

Lines afterTheMasterPasswordWindow(Lines rest) {
    Lines all = kMasterPasswordWindow;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// The erase confirmed, the progress window shown, then the alert that ends it.
Lines erase(const std::string& alert) {
    return {"warning 2",
            "dismiss 1",
            "window MainWindow hide",
            "maximum 202 120",
            "window SecureErase show",
            "window SecureErase hide",
            alert,
            "dismiss 1",
            "quit"};
}

struct DriveCase {
    const char* name;
    json disk;  // the emulated disk's description fields; a two-minute estimate is added
    const std::string* script;
    bool masterPasswordFile;  // --master-password-file holding kMasterPassword
    bool partitionsHeld;      // a partition is held before the run starts
    Lines shown;              // the transcript after the start-up (see shown())
    int status;
    const char* out;                   // standard output
    json state;                        // fields of the drive's state file afterwards
    std::vector<const char*> sent;     // entries the drive's history has
    std::vector<const char*> notSent;  // what no entry of the history contains
    const char* err = "";              // standard error
};

void PrintTo(const DriveCase& c, std::ostream* os) {
    *os << c.name;
}

class RealDrive : public testing::TestWithParam<DriveCase> {};

TEST_P(RealDrive, ShowsTheOutcomeAndLeavesTheDriveAsTheDriveSaysItIs) {
    const DriveCase& c = GetParam();
    json disk = c.disk;
    disk["eraseTimeWord"] = 1;  // two minutes
    disk["eraseSeconds"] = 0.2;
    EmulatedDisks disks({disk});
    if (c.partitionsHeld)
        disks.setPartitionsHeld(true);
    TempDir dir;
    std::vector<std::string> options;
    if (c.masterPasswordFile) {
        dir.write("master", kMasterPassword + "\n");
        ASSERT_EQ(chmod(dir.file("master").c_str(), 0600), 0);
        options = {"--master-password-file", dir.file("master")};
    }

    Outcome o = runOn(disks, *c.script, options);

    Lines expected = kStartUp;
    for (const std::string& line : c.shown) expected.push_back(shown(line));
    EXPECT_EQ(lines(o.transcript), expected) << o.err;
    EXPECT_EQ(o.exitStatus, c.status) << o.err;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    json state = disks.state();
    for (const auto& [field, value] : c.state.items())
        EXPECT_EQ(state[field], value) << field << " in " << state.dump();
    for (const char* entry : c.sent) EXPECT_THAT(state["history"], Contains(entry));
    for (const char* part : c.notSent)
        EXPECT_FALSE(inHistory(state, part)) << part << " in " << state["history"].dump();
    EXPECT_THAT(o.transcript, Not(HasSubstr("ecret"))) << "the password is never shown";
}

const json kLocked = {{"password", "secret"}};

INSTANTIATE_TEST_SUITE_P(
    Table, RealDrive,
    testing::Values(
        DriveCase{"UnlockThenTheRescanForTheMount",
                  kLocked,
                  &kUnlock,
                  false,
                  false,
                  {"quit"},
                  0,
                  "",
                  {{"security", "unlocked"}, {"attemptsLeft", 5}, {"rescans", 1}},
                  {"ata16 f2 50/00", "blkrrpart"},
                  {"f6"},
                  "ZANTREL EMULATED DISK (ZT0000000001) unlocked; no file system mounted\n"},
        DriveCase{"UnlockAndRemoveThePassword",
                  kLocked,
                  &kUnlockAndRemove,
                  false,
                  false,
                  {"quit"},
                  0,
                  "",
                  {{"security", "disabled"}, {"passwordSet", false}, {"rescans", 1}},
                  {"ata16 f2 50/00", "ata16 f6 50/00", "blkrrpart"},
                  {},
                  "ZANTREL EMULATED DISK (ZT0000000001) unlocked and its password removed; "
                  "no file system mounted\n"},
        DriveCase{"WrongPasswordCostsOneAttempt",
                  kLocked,
                  &kWrongUnlock,
                  false,
                  false,
                  refusedUnlock("alert PasswordError PasswordErrorDesc"),
                  120,
                  "Error ZTCmdUnlock failed!",
                  {{"security", "locked"}, {"attemptsLeft", 4}, {"rescans", 0}},
                  {"ata16 f2 51/04"},
                  {"blkrrpart", "f2 50/00"}},
        DriveCase{"WrongPasswordInFixedFormatSense",
                  {{"password", "secret"}, {"sense", "fixed"}},
                  &kWrongUnlock,
                  false,
                  false,
                  refusedUnlock("alert PasswordError PasswordErrorDesc"),
                  120,
                  "Error ZTCmdUnlock failed!",
                  {{"security", "locked"}, {"attemptsLeft", 4}, {"rescans", 0}},
                  {"ata16 f2 51/04"},
                  {"blkrrpart"}},
        DriveCase{"WrongPasswordThroughTwelveBytesInFixedFormatSense",
                  {{"password", "secret"}, {"sense", "fixed"}, {"passThrough", {12}}},
                  &kWrongUnlock,
                  false,
                  false,
                  refusedUnlock("alert PasswordError PasswordErrorDesc"),
                  120,
                  "Error ZTCmdUnlock failed!",
                  {{"security", "locked"}, {"attemptsLeft", 4}, {"rescans", 0}},
                  {"ata12 f2 51/04"},
                  {"blkrrpart"}},
        DriveCase{"LastWrongAttemptSaysThatNoneAreLeft",
                  {{"password", "secret"}, {"attemptsLeft", 1}},
                  &kWrongUnlock,
                  false,
                  false,
                  refusedUnlock("alert AttemptsExhaustedError AttemptsExhaustedErrorDesc"),
                  120,
                  "Error ZTCmdUnlock failed!",
                  {{"security", "locked"}, {"attemptsLeft", 0}},
                  {"ata16 f2 51/04"},
                  {"blkrrpart"}},
        DriveCase{"AttemptsUsedUpRefuseEvenTheRightPassword",
                  {{"password", "secret"}, {"attemptsLeft", 0}},
                  &kUnlockAfterTheOpeningAlert,
                  false,
                  false,
                  toldAtOnceThenRefused("alert AttemptsExhaustedError AttemptsExhaustedErrorDesc"),
                  120,
                  "",  // the drive's status says no attempt can succeed: none is sent
                  {{"security", "locked"}, {"attemptsLeft", 0}},
                  {"ata16 ec 50/00"},
                  {"blkrrpart", "f2"}},
        DriveCase{"Frozen",
                  {{"password", "secret"}, {"security", "frozen"}},
                  &kUnlockAfterTheOpeningAlert,
                  false,
                  false,
                  toldAtOnceThenRefused("alert SecurityFrozenError SecurityFrozenErrorDesc"),
                  120,
                  "",  // the drive's status says no attempt can succeed: none is sent
                  {{"security", "frozen"}, {"attemptsLeft", 5}},
                  {"ata16 ec 50/00"},
                  {"blkrrpart", "f2"}},
        DriveCase{"BridgeWithoutPassThrough",
                  {{"password", "secret"}, {"passThrough", json::array()}},
                  &kUnlockAfterTheOpeningAlert,
                  false,
                  false,
                  toldAtOnceThenRefused("alert NoPassThroughError NoPassThroughErrorDesc"),
                  120,
                  "Error ZTCmdTest failed!Error ZTCmdUnlock failed!",
                  {{"security", "locked"}, {"attemptsLeft", 5}},
                  {"ata16 refused", "ata12 refused"},
                  {"f2", "blkrrpart"}},
        DriveCase{"NoPasswordSetSendsNothing",
                  json::object(),
                  &kUnlock,
                  false,
                  false,
                  refusedUnlock("alert NoPasswordSetError NoPasswordSetErrorDesc"),
                  120,
                  "Error ZTCmdUnlock failed!",
                  {{"security", "disabled"}, {"attemptsLeft", 5}},
                  {"ata16 ec 50/00"},
                  {"f2", "blkrrpart"}},
        DriveCase{"OnlyTwelveByteCommandsStillUnlock",
                  {{"password", "secret"}, {"passThrough", {12}}},
                  &kUnlock,
                  false,
                  false,
                  {"quit"},
                  0,
                  "",
                  {{"security", "unlocked"}, {"attemptsLeft", 5}, {"rescans", 1}},
                  {"ata12 f2 50/00", "blkrrpart"},
                  {"ata16 f2", "ata16 ec 50"},
                  "ZANTREL EMULATED DISK (ZT0000000001) unlocked; no file system mounted\n"},
        DriveCase{"NoRights",
                  {{"password", "secret"}, {"noRights", true}},
                  &kUnlock,
                  false,
                  false,
                  refusedUnlock("alert NotPrivilegedError NotPrivilegedErrorDesc"),
                  120,
                  "Error ZTCmdTest failed!Error ZTCmdUnlock failed!",
                  {{"security", "locked"}, {"attemptsLeft", 5}},
                  {"open eacces"},
                  {"ata1", "open r"}},
        DriveCase{"UnlockedButHeldPartitionsCannotBeRescanned",
                  kLocked,
                  &kUnlock,
                  false,
                  true,
                  refusedUnlock("alert NotMountedError NotMountedErrorDesc"),
                  120,
                  "Error ZTCmdMountDrive failed!",
                  {{"security", "unlocked"}, {"rescans", 0}},
                  {"ata16 f2 50/00", "blkrrpart ebusy"},
                  {},
                  "zantrel-unlock: /dev/zt-emulated/disk0: the partition table cannot be read "
                  "again: Device or resource busy\n"
                  "ZANTREL EMULATED DISK (ZT0000000001) unlocked; not mounted\n"},
        DriveCase{"EraseWithTheMasterPasswordFile",
                  {{"password", "secret"}, {"masterPassword", kMasterPassword}},
                  &kErase,
                  true,
                  false,
                  erase("alert SecureEraseComplete SecureEraseInfo"),
                  0,
                  "status.secureEraseTime 1\n",
                  {{"security", "disabled"},
                   {"passwordSet", false},
                   {"erased", true},
                   {"erases", 1},
                   {"erasing", false},
                   {"rescans", 1}},
                  {"open ro excl", "ata16 f3 50/00", "ata16 f4 50/00", "erase done"},
                  {"udev probe read"},
                  "ZANTREL EMULATED DISK (ZT0000000001) erased; no file system mounted\n"},
        // GOOD from the bridge is not an erase: the drive, read back, is still locked.
        DriveCase{
            "BridgeHidingAWrongMasterPasswordIsNoErase",
            {{"password", "secret"}, {"masterPassword", "not-the-one"}, {"hidesErrors", true}},
            &kErase,
            true,
            false,
            erase("alert MasterPasswordRefused MasterPasswordRefusedDesc"),
            4,  // the erase failed
            "status.secureEraseTime 1\nError ZTCmdSecureEraseUnit failed!Error "
            "ZTCmdMountDrive failed!",
            {{"security", "locked"}, {"erased", false}, {"erases", 0}, {"rescans", 0}},
            {"ata16 f4 51/04"},
            {"erase done"}},
        DriveCase{"EraseWithAnotherMasterPasswordFails",
                  {{"password", "secret"}, {"masterPassword", "not-the-one"}},
                  &kErase,
                  true,
                  false,
                  erase("alert MasterPasswordRefused MasterPasswordRefusedDesc"),
                  4,  // the erase failed
                  "status.secureEraseTime 1\nError ZTCmdSecureEraseUnit failed!Error "
                  "ZTCmdMountDrive failed!",
                  {{"security", "locked"}, {"erased", false}, {"erases", 0}, {"rescans", 0}},
                  {"ata16 f4 51/04"},
                  {"erase done"}},
        DriveCase{"EraseWithATypedMasterPassword",
                  {{"password", "secret"}, {"masterPassword", kMasterPassword}},
                  &kEraseWithTypedMaster,
                  false,
                  false,
                  afterTheMasterPasswordWindow(erase("alert SecureEraseComplete SecureEraseInfo")),
                  0,
                  "status.secureEraseTime 1\nstatus.secureEraseTime 1\n",
                  {{"security", "disabled"}, {"erased", true}, {"erases", 1}, {"rescans", 1}},
                  {"open ro excl", "ata16 f3 50/00", "ata16 f4 50/00", "erase done"},
                  {},
                  "ZANTREL EMULATED DISK (ZT0000000001) erased; no file system mounted\n"},
        DriveCase{"EraseWithAWrongTypedMasterPasswordFails",
                  {{"password", "secret"}, {"masterPassword", "not-the-one"}},
                  &kEraseWithTypedMaster,
                  false,
                  false,
                  afterTheMasterPasswordWindow(
                      erase("alert MasterPasswordRefused MasterPasswordRefusedDesc")),
                  4,  // the erase failed
                  "status.secureEraseTime 1\nstatus.secureEraseTime 1\nError "
                  "ZTCmdSecureEraseUnit failed!Error ZTCmdMountDrive failed!",
                  {{"security", "locked"}, {"erased", false}, {"erases", 0}, {"rescans", 0}},
                  {"ata16 f4 51/04"},
                  {"erase done"}},
        DriveCase{"EraseWithoutTheMasterPasswordSendsNothing",
                  {{"password", "secret"}, {"masterPassword", kMasterPassword}},
                  &kEraseGivenUp,
                  false,
                  false,
                  afterTheMasterPasswordWindow({"end-of-script"}),
                  120,  // still in the main window
                  "status.secureEraseTime 1\n",
                  {{"security", "locked"},
                   {"attemptsLeft", 5},
                   {"erasePrepared", false},
                   {"erased", false},
                   {"rescans", 0}},
                  {},
                  {"f3", "f4", "excl"}},
        DriveCase{"EraseRefusedWhileAPartitionIsHeld",
                  {{"password", "secret"}, {"masterPassword", kMasterPassword}},
                  &kErase,
                  true,
                  true,
                  erase("alert DriveBusyError DriveBusyErrorDesc"),
                  4,  // the erase failed
                  "status.secureEraseTime 1\nError ZTCmdPrepareSecureErase failed!Error "
                  "ZTCmdMountDrive failed!",
                  {{"security", "locked"},
                   {"attemptsLeft", 5},
                   {"erasePrepared", false},
                   {"erased", false}},
                  {"open ebusy"},
                  {"f3", "f4", "open ro excl"}}),
    [](const testing::TestParamInfo<DriveCase>& info) { return std::string(info.param.name); });

// ---- Several drives ------------------------------------------------------------------------

// Two locked drives, told apart by their serials, the first with another master password.
EmulatedDisks twoDrives() {
    return EmulatedDisks({{{"password", "secret"},
                           {"masterPassword", "not-the-one"},
                           {"eraseTimeWord", 1},
                           {"eraseSeconds", 0.2}},
                          {{"serial", "ZT0000000002"},
                           {"password", "secret"},
                           {"masterPassword", kMasterPassword},
                           {"eraseTimeWord", 1},
                           {"eraseSeconds", 0.2}}});
}

// A master password file that fits only the second drive: the erase of the second does not
// hide that the first was not erased, and the alert names the first with its reason.
TEST(SeveralDrives, AnEraseThatFailsOnOneIsAFailureNamingIt) {
    EmulatedDisks disks = twoDrives();
    TempDir dir;
    dir.write("master", kMasterPassword + "\n");
    ASSERT_EQ(chmod(dir.file("master").c_str(), 0600), 0);
    RunSpec spec;
    spec.useMachine = false;
    spec.script = kErase;
    spec.environment = environmentOf(disks);
    spec.arguments = {
        "--device",        disks.path(0), "--device", disks.path(1), "--master-password-file",
        dir.file("master")};
    Outcome o = zt::test::runUtility(spec);

    const std::string second = "ZANTREL EMULATED DISK ZT0000000002 (/dev/zt-emulated/disk1)";
    Lines expected = kStartUp;
    expected.push_back(alertLine(en("WarnString", "2"),
                                 en("ExplanationString", "2") + en("TimeRequired", "2") +
                                     en("EraseDriveNames", "2", kDriveName + ", " + second)));
    for (const char* line : {"dismiss 1", "window MainWindow hide", "maximum 202 120",
                             "window SecureErase show", "window SecureErase hide"})
        expected.push_back(line);
    expected.push_back(
        alertLine(en("MasterPasswordRefused"),
                  en("MasterPasswordRefusedDesc") +
                      en("DrivesNotErased", "", kDriveName + " (" + en("ReasonRefused") + ")") +
                      en("DrivesErased", "", "", second)));
    expected.push_back("dismiss 1");
    expected.push_back("quit");
    EXPECT_EQ(lines(o.transcript), expected) << o.err;
    EXPECT_EQ(o.exitStatus, 4) << o.err;
    EXPECT_EQ(disks.state(0)["security"], "locked");
    EXPECT_EQ(disks.state(0)["erased"], false);
    EXPECT_EQ(disks.state(1)["security"], "disabled");
    EXPECT_EQ(disks.state(1)["erased"], true);
}

// The same drive named twice is one drive: a wrong password costs it one attempt.
TEST(SeveralDrives, ADriveNamedTwiceIsAskedOnce) {
    EmulatedDisks disks({kLocked});
    RunSpec spec;
    spec.useMachine = false;
    spec.script = kWrongUnlock;
    spec.environment = environmentOf(disks);
    spec.arguments = {"--device", disks.path(), "--device", disks.path()};
    Outcome o = zt::test::runUtility(spec);
    EXPECT_EQ(o.exitStatus, 120) << o.err;
    EXPECT_EQ(disks.state()["attemptsLeft"], 4);
    EXPECT_EQ(o.out, "Error ZTCmdUnlock failed!");
}

TEST(RealDriveRun, WithoutAMadeUpDevicePathNothingIsRun) {
    RunSpec spec;
    spec.useMachine = false;
    spec.script = kUnlock;
    EXPECT_THROW(zt::test::runUtility(spec), std::runtime_error);
    spec.arguments = {"--device", "/dev/null"};
    EXPECT_THROW(zt::test::runUtility(spec), std::runtime_error);
}

// ---- hdparm as the peer: it sets the password, the utility unlocks, hdparm reads it back ----

enum class FrontEnd { Headless, Terminal };

struct Attempt {
    int status = -1;
    bool refused = false;  // the wrong-password alert was shown
    std::string shown;     // the transcript or the last screen, for messages
};

// The utility run on the emulated disk by a person who types password and presses Unlock; a
// refusal is dismissed and the utility quit.
Attempt attempt(FrontEnd frontEnd, const EmulatedDisks& disks, const std::string& password) {
    Attempt result;
    const std::string refusal = en("PasswordError");
    if (frontEnd == FrontEnd::Headless) {
        Outcome o = runOn(disks, "text 128 " + zt::test::quoted(password) +
                                     "\ncommand \"ok  \"\nalert 1\ncommand \"quit\"\n");
        result.status = o.exitStatus;
        result.refused = o.transcript.find(refusal) != std::string::npos;
        result.shown = o.transcript + o.err;
        EXPECT_EQ(o.err,
                  result.refused
                      ? ""
                      : "ZANTREL EMULATED DISK (ZT0000000001) unlocked; no file system mounted\n");
        return result;
    }
    if (!zt::test::absentFromRealFileSystem(disks.path())) {
        ADD_FAILURE() << disks.path() << " exists on the real file system: not run";
        return result;
    }
    TempDir dir;
    const std::string status = dir.file("status");
    std::string command =
        "unset ZANTREL_MACHINE ZANTREL_SCRIPT; " + zt::test::shellQuote(ZT_BINARY) + " --device " +
        zt::test::shellQuote(disks.path()) + "; echo $? >" + zt::test::shellQuote(status);
    zt::test::TmuxTerminal t(command, environmentOf(disks));
    if (!t.waitFor(en("PasswordLabel"))) {
        ADD_FAILURE() << "no main window:\n" << t.screen();
        return result;
    }
    t.type(password);
    t.keys({"Enter"});
    // Either the run ends (unlocked) or the refusal is shown.
    auto ended = [&] {
        std::string text = zt::test::readFile(status);
        return !text.empty() && text.back() == '\n';
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended() && !(result.refused = t.screen().find(refusal) != std::string::npos) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    result.shown = t.screen();
    if (result.refused) {
        t.keys({"Enter"});
        t.waitForGone(refusal);
        t.keys({"C-q"});
    }
    while (!ended() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (ended())
        result.status = std::stoi(zt::test::readFile(status));
    return result;
}

void PrintTo(FrontEnd frontEnd, std::ostream* os) {
    *os << (frontEnd == FrontEnd::Headless ? "Headless" : "Terminal");
}

class HdparmPeer : public testing::TestWithParam<FrontEnd> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(zt::test::findProgram("hdparm").empty())
            << "hdparm is missing: scripts/install-deps.sh installs it";
        // hdparm sets the user password on a drive that has none; switched off and on, the
        // drive is locked, as hdparm itself reads it.
        ProcessResult set =
            hdparm(disks_, {"--user-master", "u", "--security-set-pass", "Hd-Parm 7"});
        ASSERT_EQ(set.exitStatus, 0) << set.err;
        disks_.powerCycle();
        ASSERT_THAT(hdparm(disks_, {"-I"}).out, HasSubstr("\t\tlocked\n"));
    }

    EmulatedDisks disks_{json::object()};
};

TEST_P(HdparmPeer, UnlocksWhatHdparmLockedAndHdparmSeesItUnlocked) {
    Attempt a = attempt(GetParam(), disks_, "Hd-Parm 7");
    EXPECT_EQ(a.status, 0) << a.shown;
    EXPECT_FALSE(a.refused) << a.shown;
    json state = disks_.state();
    EXPECT_EQ(state["security"], "unlocked");
    EXPECT_EQ(state["attemptsLeft"], 5);
    EXPECT_EQ(state["rescans"], 1);
    std::string identify = hdparm(disks_, {"-I"}).out;
    EXPECT_THAT(identify, HasSubstr("\tnot\tlocked\n"));
    EXPECT_THAT(identify, HasSubstr("\t\tenabled\n")) << "the password is still set";
}

TEST_P(HdparmPeer, RefusesAWrongPasswordAndHdparmStillSeesItLocked) {
    Attempt a = attempt(GetParam(), disks_, "hd-parm 7");
    EXPECT_TRUE(a.refused) << a.shown;
    EXPECT_EQ(a.status, 3) << a.shown;  // the last unlock failed, then the person quit
    json state = disks_.state();
    EXPECT_EQ(state["security"], "locked");
    EXPECT_EQ(state["attemptsLeft"], 4);
    EXPECT_EQ(state["rescans"], 0);
    EXPECT_THAT(hdparm(disks_, {"-I"}).out, HasSubstr("\t\tlocked\n"));
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, HdparmPeer,
                         testing::Values(FrontEnd::Headless, FrontEnd::Terminal),
                         [](const testing::TestParamInfo<FrontEnd>& info) {
                             return info.param == FrontEnd::Headless ? "Headless" : "Terminal";
                         });

// The other way round: a password the utility sets (at level maximum), hdparm reads back and,
// once the drive was switched off and on, unlocks with.
TEST(HdparmPeerOfTheSetPassword, UnlocksWhatTheUtilitySet) {
    EmulatedDisks disks{json::object()};
    Outcome o = runOn(disks,
                      "command \"setp\"\ntext 401 \"Zt-Set 9\"\ntext 402 \"Zt-Set 9\"\n"
                      "value 403 1\ncommand \"spwd\"\nalert 1\ncommand \"quit\"\n");
    EXPECT_EQ(o.exitStatus, 0) << o.transcript << o.err;
    std::string identify = hdparm(disks, {"-I"}).out;
    EXPECT_THAT(identify, HasSubstr("\t\tenabled\n"));
    EXPECT_THAT(identify, HasSubstr("\tnot\tlocked\n"));
    EXPECT_THAT(identify, HasSubstr("Security level maximum"));
    disks.powerCycle();
    EXPECT_THAT(hdparm(disks, {"-I"}).out, HasSubstr("\t\tlocked\n"));
    ProcessResult unlock = hdparm(disks, {"--user-master", "u", "--security-unlock", "Zt-Set 9"});
    EXPECT_EQ(unlock.exitStatus, 0) << unlock.err;
    EXPECT_THAT(hdparm(disks, {"-I"}).out, HasSubstr("\tnot\tlocked\n"));
}

// hdparm sets a known master password, then the user password at level high; switched off and
// on, the drive is locked, and the utility unlocks it with the master password alone: hdparm
// then sees it unlocked with the user password still set. A wrong master password is refused
// and costs an attempt, as hdparm's own count shows.
TEST(HdparmPeerOfTheMasterUnlock, UnlocksWithTheMasterPasswordHdparmSet) {
    ASSERT_FALSE(zt::test::findProgram("hdparm").empty())
        << "hdparm is missing: scripts/install-deps.sh installs it";
    EmulatedDisks disks{json::object()};
    ProcessResult master = hdparm(disks, {"--user-master", "m", "--security-set-pass", "Hd-Mst 3"});
    ASSERT_EQ(master.exitStatus, 0) << master.err;
    ProcessResult user = hdparm(
        disks, {"--user-master", "u", "--security-mode", "h", "--security-set-pass", "Hd-Usr 4"});
    ASSERT_EQ(user.exitStatus, 0) << user.err;
    disks.powerCycle();
    ASSERT_THAT(hdparm(disks, {"-I"}).out, HasSubstr("\t\tlocked\n"));
    Outcome o = runOn(disks,
                      "command \"mulk\"\ntext 301 \"Hd-Usr 4\"\ncommand \"mstr\"\n"
                      "alert 1\ntext 301 \"Hd-Mst 3\"\ncommand \"mstr\"\n");
    EXPECT_EQ(o.exitStatus, 0) << o.transcript << o.err;
    json state = disks.state();
    EXPECT_EQ(state["security"], "unlocked");
    EXPECT_EQ(state["attemptsLeft"], 4) << "the user password sent as the master was refused";
    std::string identify = hdparm(disks, {"-I"}).out;
    EXPECT_THAT(identify, HasSubstr("\tnot\tlocked\n"));
    EXPECT_THAT(identify, HasSubstr("\t\tenabled\n")) << "the user password is still set";
}

// The same with the master password hdparm set given in a file: the menu item alone unlocks,
// and hdparm sees the drive unlocked with the user password still set.
TEST(HdparmPeerOfTheMasterUnlock, UnlocksWithTheMasterPasswordFile) {
    ASSERT_FALSE(zt::test::findProgram("hdparm").empty())
        << "hdparm is missing: scripts/install-deps.sh installs it";
    EmulatedDisks disks{json::object()};
    ASSERT_EQ(hdparm(disks, {"--user-master", "m", "--security-set-pass", "Hd-Mst 3"}).exitStatus,
              0);
    ASSERT_EQ(hdparm(disks, {"--user-master", "u", "--security-mode", "h", "--security-set-pass",
                             "Hd-Usr 4"})
                  .exitStatus,
              0);
    disks.powerCycle();
    ASSERT_THAT(hdparm(disks, {"-I"}).out, HasSubstr("\t\tlocked\n"));
    TempDir dir;
    dir.write("master", "Hd-Mst 3\n");
    ASSERT_EQ(chmod(dir.file("master").c_str(), 0600), 0);
    Outcome o = runOn(disks, "command \"mulk\"\n", {"--master-password-file", dir.file("master")});
    EXPECT_EQ(o.exitStatus, 0) << o.transcript << o.err;
    EXPECT_EQ(disks.state()["attemptsLeft"], 5);
    std::string identify = hdparm(disks, {"-I"}).out;
    EXPECT_THAT(identify, HasSubstr("\tnot\tlocked\n"));
    EXPECT_THAT(identify, HasSubstr("\t\tenabled\n")) << "the user password is still set";
}

}  // namespace
