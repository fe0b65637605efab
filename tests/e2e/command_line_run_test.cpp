// The real binary's command line: what it prints and its exit status for help, the version,
// and every kind of unusable line or master password file. Every run names a simulated machine
// (or ends before drives are looked for), so that no run reaches a real disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_utility.h"

namespace {

using zt::test::readFile;
using zt::test::TempDir;

// The result of one run: its exit status, standard output, standard error and the transcript file
// the utility writes. Every non-zero case below expects the transcript to be empty.
struct Finished {
    int status = -1;
    std::string out, err, transcript;
};

// Builds the child's environment from nothing rather than inheriting the test's, so only the
// variables set here reach the binary. ZANTREL_SCRIPT and ZANTREL_TRANSCRIPT both point into the
// run's own folder, so runs never share a script or a transcript.
Finished runWith(const TempDir& dir, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extraEnv) {
    std::map<std::string, std::string> env = {
        {"LANG", "C.UTF-8"},
        {"ZANTREL_SCRIPT", dir.file("script.txt")},
        {"ZANTREL_TRANSCRIPT", dir.file("transcript.txt")},
    };
    // These few are copied from the test's own environment, and only when set, so the binary still
    // finds its programs, home and temporary folder and keeps the sanitizer settings.
    for (const char* name : {"PATH", "HOME", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                             "TSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env[name] = value;
    // The caller's variables go in last, so they override both the defaults above and any copied
    // value of the same name.
    for (const auto& [name, value] : extraEnv) env[name] = value;
    // The binary's path comes first as the program's name, followed by the case's arguments
    // unchanged.
    std::vector<std::string> argv = {ZT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    zt::test::ProcessResult result = zt::test::runProcess(argv, env, dir);
    Finished run;
    run.status = result.exitStatus;
    run.out = std::move(result.out);
    run.err = std::move(result.err);
    // The transcript is read only after the process has ended, so it holds everything the run
    // wrote to it.
    run.transcript = readFile(dir.file("transcript.txt"));
    return run;
}

// One command line to try: its arguments, an optional step that adds files to the folder, the
// expected exit status, the expected start of standard output and the pieces standard error must
// contain.
struct RunCase {
    std::string name;
    std::vector<std::string> args;  // "$DIR" stands for the run's folder
    std::function<void(const TempDir&)> prepare;
    int status;
    std::string out;  // expected start of standard output
    // Each piece must appear somewhere in standard error, with "$DIR" replaced. An empty list
    // means standard error must be empty.
    std::vector<std::string> errContains;
};

// Lets googletest name a failing parameter by its case name rather than printing the struct's
// bytes.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

// The mode is set after the file is written, so its permissions are exactly mode whatever the
// process's umask leaves. The refusal cases depend on 0644 against 0600.
void writeMaster(const TempDir& dir, const std::string& content, mode_t mode) {
    dir.write("master", content);
    chmod(dir.file("master").c_str(), mode);
}

// The test body is TEST_P below, and its cases come from the Lines instantiation.
class CommandLineRun : public testing::TestWithParam<RunCase> {};

TEST_P(CommandLineRun, EndsAsItShould) {
    const RunCase& c = GetParam();
    // A fresh folder per case, so no case sees another's files.
    TempDir dir;
    // A single locked bridge with password "pw", logging its bus commands to bus.log. The utility
    // can unlock it if it starts at all.
    dir.write("machine.json", R"({"bridges": [{"name": "bridge0", "password": "pw",
                                                 "security": "locked"}],
                                  "commandLog": "bus.log"})");
    // Types "pw" into item 128 and presses ok. This is the whole session for a run that gets as
    // far as the window, as the usable master password file does.
    dir.write("script.txt", "text 128 \"pw\"\ncommand \"ok  \"\n");
    // Runs after the default files are written, so it can add a file such as master next to them.
    if (c.prepare)
        c.prepare(dir);
    std::vector<std::string> args;
    // Each argument is taken by value so the case itself is untouched. Only the first "$DIR" in an
    // argument is replaced, for example "$DIR/master" becomes "<folder>/master".
    for (std::string a : c.args) {
        if (auto at = a.find("$DIR"); at != std::string::npos)
            a.replace(at, 4, dir.path());
        args.push_back(a);
    }
    // Every case names the simulated machine, so a run that went further than expected would reach
    // the simulation rather than a disk.
    Finished run = runWith(dir, args, {{"ZANTREL_MACHINE", dir.file("machine.json")}});
    EXPECT_EQ(run.status, c.status) << run.err;
    // Only a prefix is compared: "zantrel-unlock 1." accepts any version beginning with 1. An
    // empty expectation accepts any output, since substr(0, 0) is empty.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << run.out;
    if (c.errContains.empty()) {
        EXPECT_EQ(run.err, "");
    }
    for (const auto& part : c.errContains) {
        std::string expected = part;
        if (auto at = expected.find("$DIR"); at != std::string::npos)
            expected.replace(at, 4, dir.path());
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    }
    // For every failing status the transcript must be empty, meaning the refusal came before
    // anything was shown.
    if (c.status != 0) {
        EXPECT_EQ(run.transcript, "") << "the utility must not have started";
    }
}

// The first line of --help's output. The Help case expects it followed by a newline at the very
// start of standard output.
const std::string kUsage = "Usage: zantrel-unlock [--desktop | --terminal] [--device PATH]...";
const std::string kHelpPointer = "Try 'zantrel-unlock --help' for more information.\n";

// The last lambda names each test after RunCase::name, so the names must be unique and usable as
// googletest names.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineRun,
    testing::Values(
        RunCase{"Help", {"--help"}, nullptr, 0, kUsage + "\n", {}},
        RunCase{"Version", {"--version"}, nullptr, 0, "zantrel-unlock 1.", {}},
        RunCase{"UnknownOption",
                {"--erase"},
                nullptr,
                2,
                "",
                {"zantrel-unlock: unknown option --erase\n", kHelpPointer}},
        RunCase{"MissingArgument",
                {"--master-password-file"},
                nullptr,
                2,
                "",
                {"--master-password-file needs an argument", kHelpPointer}},
        RunCase{"Operand", {"disk"}, nullptr, 2, "", {"unexpected argument disk", kHelpPointer}},
        RunCase{"DeviceWithSimulatedMachine",
                {"--device", "/made/up/disk"},
                nullptr,
                2,
                "",
                {"zantrel-unlock: --device", "ZANTREL_MACHINE"}},
        RunCase{"MissingMasterPasswordFile",
                {"--master-password-file", "$DIR/none"},
                nullptr,
                2,
                "",
                {"cannot open the master password file $DIR/none"}},
        RunCase{
            "ReadableMasterPasswordFile",
            {"--master-password-file", "$DIR/master"},
            [](const TempDir& dir) { writeMaster(dir, "m\n", 0644); },
            2,
            "",
            {"permissions 0644 of the master password file $DIR/master are too open", "chmod 600"}},
        RunCase{"LongMasterPasswordFile",
                {"--master-password-file", "$DIR/master"},
                [](const TempDir& dir) { writeMaster(dir, std::string(40, 'm'), 0600); },
                2,
                "",
                {"$DIR/master holds more than 32 bytes"}},
        RunCase{"UsableMasterPasswordFile",
                {"--master-password-file", "$DIR/master"},
                [](const TempDir& dir) { writeMaster(dir, "m\n", 0600); },
                0,
                "",
                {"ZANTREL SIMULATED DISK (bridge0) unlocked; mounted\n"}}),
    [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// A command line that cannot be used gets the one-line reason and where to read the usage, on
// standard error, not the whole usage.
TEST(CommandLineRun, ABadCommandLineGetsItsReasonAndAPointerToHelp) {
    // An empty script and no ZANTREL_MACHINE: each of these lines is refused while it is parsed,
    // before any drive is looked for.
    TempDir dir;
    dir.write("script.txt", "");
    for (const auto& [args, reason] :
         {std::pair<std::vector<std::string>, std::string>{{"--erase"}, "unknown option --erase"},
          {{"--device"}, "option --device needs an argument"},
          {{"disk"}, "unexpected argument disk"}}) {
        // The same folder serves all three runs. Nothing in them gets far enough to write a file
        // there.
        Finished run = runWith(dir, args, {});
        EXPECT_EQ(run.status, 2);
        // Exact equality: standard error holds only the reason and the help pointer, not the usage
        // text.
        EXPECT_EQ(run.err, "zantrel-unlock: " + reason + "\n" + kHelpPointer);
        EXPECT_EQ(run.out, "");
    }
}

// The desktop front-end asked for but unable to start: status 2 with a clear message, before
// the utility starts (no drive is touched).
struct DesktopRefusal {
    std::string name;
    std::map<std::string, std::string> env;  // "$DIR" stands for the run's folder
    // A piece standard error must contain, with the first "$DIR" replaced by the folder.
    std::string err;
};

void PrintTo(const DesktopRefusal& c, std::ostream* os) {
    *os << c.name;
}

class DesktopRefused : public testing::TestWithParam<DesktopRefusal> {};

TEST_P(DesktopRefused, EndsWithStatusTwoAndSaysWhy) {
    const DesktopRefusal& c = GetParam();
    TempDir dir;
    // A bridge whose commands go to bus.log. This test checks that log rather than a transcript to
    // prove the utility never started.
    dir.write("machine.json", R"({"bridges": [{"name": "bridge0", "password": "pw"}],
                                  "commandLog": "bus.log"})");
    // The environment is built here rather than through runWith, so no script or transcript
    // variables are set. Only the machine, the locale, the copied variables and the case's own
    // variables reach the binary.
    std::map<std::string, std::string> env = {{"LANG", "C.UTF-8"},
                                              {"ZANTREL_MACHINE", dir.file("machine.json")}};
    for (const char* name : {"PATH", "HOME", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                             "TSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env[name] = value;
    // Name and value are copied, so replacing "$DIR" does not change the case.
    for (auto [name, value] : c.env) {
        if (auto at = value.find("$DIR"); at != std::string::npos)
            value.replace(at, 4, dir.path());
        env[name] = value;
    }
    zt::test::ProcessResult result = zt::test::runProcess({ZT_BINARY, "--desktop"}, env, dir);
    std::string err = c.err;
    if (auto at = err.find("$DIR"); at != std::string::npos)
        err.replace(at, 4, dir.path());
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    // The message only has to appear in standard error, so a reason added after it does not fail
    // the case.
    EXPECT_NE(result.err.find(err), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    // An empty bus log means no command was sent to the bridge.
    EXPECT_EQ(readFile(dir.file("bus.log")), "") << "the utility must not have started";
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, DesktopRefused,
    testing::Values(
        DesktopRefusal{"MissingModule",
                       {{"ZANTREL_DESKTOP_MODULE", "$DIR/none.so"}},
                       "zantrel-unlock: cannot load the desktop front-end: $DIR/none.so"},
        DesktopRefusal{"NotAModule",
                       {{"ZANTREL_DESKTOP_MODULE", "$DIR/machine.json"}},
                       "zantrel-unlock: cannot load the desktop front-end"},
        DesktopRefusal{"NoDisplay",
                       {{"QT_QPA_PLATFORM", "xcb"}},
                       "zantrel-unlock: the desktop front-end cannot start"}),
    [](const testing::TestParamInfo<DesktopRefusal>& info) { return info.param.name; });

// No options: the default front-end follows the script. The bus log must show command 1 on bridge0
// carrying "pw" in its block form, with the answer 0.
TEST(CommandLineRun, WithoutOptionsTheSimulatedMachineWorksAsBefore) {
    TempDir dir;
    dir.write("machine.json", R"({"bridges": [{"name": "bridge0", "password": "pw",
                                                 "security": "locked"}],
                                  "commandLog": "bus.log"})");
    dir.write("script.txt", "text 128 \"pw\"\ncommand \"ok  \"\n");
    Finished run = runWith(dir, {}, {{"ZANTREL_MACHINE", dir.file("machine.json")}});
    EXPECT_EQ(run.status, 0) << run.err;
    // Looks for one exact line of the log, with the password as blockHex renders it. The log is
    // printed when the line is missing.
    EXPECT_NE(readFile(dir.file("bus.log"))
                  .find("cmd bridge0 1 in=" + zt::test::blockHex("pw") + " out=0 -> 0x00000000"),
              std::string::npos)
        << readFile(dir.file("bus.log"));
}

}  // namespace

namespace {

// Without a simulated machine the named drives are served; a --device that does not exist, or
// that is no disk, is refused at start with the reason, before anything is shown or sent,
// rather than answering every command with an error the person would take for a wrong
// password.
TEST(CommandLineRun, ANamedDeviceThatIsNoDiskIsRefusedAtStart) {
    // No ZANTREL_MACHINE here, so --device names the drive directly. Both paths lie inside the
    // run's folder and neither is a disk.
    TempDir dir;
    // Ends with quit in case the utility went on to the window. A refusal at start should leave
    // this script unread.
    dir.write("script.txt", "text 128 \"pw\"\ncommand \"ok  \"\nalert 1\ncommand \"quit\"\n");
    dir.write("not-a-disk", "file contents");
    const std::string missing = dir.file("no-such-disk");
    const std::string file = dir.file("not-a-disk");
    // The missing path and the plain file each pair with the reason standard error must begin
    // with.
    for (const auto& [path, reason] : {std::pair{missing, missing + " does not exist"},
                                       std::pair{file, file + " is not a disk"}}) {
        // The refusal must come the same way with the driver in the process and with the separate
        // helper binary.
        for (const char* helper : {"in-process", ZT_HELPER_BINARY}) {
            Finished run = runWith(dir, {"--device", path}, {{"ZANTREL_HELPER", helper}});
            EXPECT_EQ(run.status, 2) << helper << ": " << run.err;
            // rfind with position 0 tests that standard error starts with the reason, not merely
            // contains it.
            EXPECT_EQ(run.err.rfind("zantrel-unlock: " + reason, 0), 0u) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.transcript, "") << "nothing was shown";
        }
    }
    // The plain file named as a device must come out byte for byte as written.
    EXPECT_EQ(readFile(dir.file("not-a-disk")), "file contents");
}

}  // namespace
