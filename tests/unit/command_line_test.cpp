// The command line the platform reads before the utility starts, and the master password file
// it may name.
#include "command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sat/master_password.h"
#include "support/run_utility.h"

namespace {

using plat::CommandLine;
using Action = CommandLine::Action;

// One row of the table: the arguments after the program name and what parsing them must give.
struct LineCase {
    std::string name;
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> devices;
    std::string masterPasswordFile;
    std::string error;  // non-empty: parsing fails with a message containing it
    // The defaults let rows that do not touch these options stop after the error field.
    CommandLine::Display display = CommandLine::Display::Automatic;
    bool list = false;
    bool json = false;
};

// GoogleTest uses this to name the parameter in failure output instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class Parse : public testing::TestWithParam<LineCase> {};

TEST_P(Parse, GivesTheOptionsOrSaysWhatIsWrong) {
    const LineCase& c = GetParam();
    // argv[0] stands in the program's place, as main would pass it. The c_str pointers stay valid
    // because c.args is not changed during the test.
    std::vector<const char*> argv = {"zantrel-unlock"};
    for (const auto& a : c.args) argv.push_back(a.c_str());
    // An error row passes only if parsing throws CommandLineError with c.error in its message. Its
    // other fields are not checked, and any other exception fails the test.
    if (!c.error.empty()) {
        try {
            plat::parseCommandLine(int(argv.size()), argv.data());
            FAIL() << "accepted";
        } catch (const plat::CommandLineError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        return;
    }
    CommandLine line = plat::parseCommandLine(int(argv.size()), argv.data());
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.devices, c.devices);
    EXPECT_EQ(line.masterPasswordFile, c.masterPasswordFile);
    EXPECT_EQ(line.display, c.display);
    EXPECT_EQ(line.list, c.list);
    EXPECT_EQ(line.json, c.json);
}

// Rows show that an error anywhere wins over --help, even one after it, and that --help before
// --version gives Help. A repeated --desktop is accepted, but --device= with an empty value is
// not. --json needs --list, and --list refuses --desktop, --terminal and --master-password-file.
INSTANTIATE_TEST_SUITE_P(
    Lines, Parse,
    testing::Values(
        LineCase{"Nothing", {}, Action::Run, {}, "", ""},
        LineCase{"DevicesInOrder",
                 {"--device", "/dev/sdc", "--device=/dev/sg2", "--device", "/dev/sdb"},
                 Action::Run,
                 {"/dev/sdc", "/dev/sg2", "/dev/sdb"},
                 "",
                 ""},
        LineCase{"MasterPasswordFile",
                 {"--master-password-file", "m.txt"},
                 Action::Run,
                 {},
                 "m.txt",
                 ""},
        LineCase{"MasterPasswordFileJoined",
                 {"--device", "d", "--master-password-file=m"},
                 Action::Run,
                 {"d"},
                 "m",
                 ""},
        LineCase{"Help", {"--help"}, Action::Help, {}, "", ""},
        LineCase{"Version", {"--version"}, Action::Version, {}, "", ""},
        LineCase{"HelpBeforeVersion",
                 {"--device", "d", "--help", "--version"},
                 Action::Help,
                 {"d"},
                 "",
                 ""},
        LineCase{
            "UnknownOption", {"--devices", "d"}, Action::Run, {}, "", "unknown option --devices"},
        LineCase{"ShortOption", {"-d"}, Action::Run, {}, "", "unknown option -d"},
        LineCase{"Operand", {"/dev/sdb"}, Action::Run, {}, "", "unexpected argument /dev/sdb"},
        LineCase{
            "DeviceWithoutPath", {"--device"}, Action::Run, {}, "", "--device needs an argument"},
        LineCase{"DeviceEmpty", {"--device="}, Action::Run, {}, "", "--device needs a non-empty"},
        LineCase{"MasterWithoutFile",
                 {"--device", "d", "--master-password-file"},
                 Action::Run,
                 {},
                 "",
                 "--master-password-file needs an argument"},
        LineCase{"MasterTwice",
                 {"--master-password-file", "a", "--master-password-file", "b"},
                 Action::Run,
                 {},
                 "",
                 "given twice"},
        LineCase{
            "ErrorAfterHelp", {"--help", "--bogus"}, Action::Run, {}, "", "unknown option --bogus"},
        LineCase{"Desktop",
                 {"--device", "d", "--desktop"},
                 Action::Run,
                 {"d"},
                 "",
                 "",
                 CommandLine::Display::Desktop},
        LineCase{
            "Terminal", {"--terminal"}, Action::Run, {}, "", "", CommandLine::Display::Terminal},
        LineCase{"DesktopTwice",
                 {"--desktop", "--desktop"},
                 Action::Run,
                 {},
                 "",
                 "",
                 CommandLine::Display::Desktop},
        LineCase{"DesktopAndTerminal",
                 {"--desktop", "--terminal"},
                 Action::Run,
                 {},
                 "",
                 "--desktop and --terminal exclude each other"},
        LineCase{"DesktopWithValue", {"--desktop=yes"}, Action::Run, {}, "", "unknown option"},
        LineCase{"List",
                 {"--list", "--device", "d"},
                 Action::Run,
                 {"d"},
                 "",
                 "",
                 CommandLine::Display::Automatic,
                 true},
        LineCase{"ListAsJson",
                 {"--json", "--list"},
                 Action::Run,
                 {},
                 "",
                 "",
                 CommandLine::Display::Automatic,
                 true,
                 true},
        LineCase{"JsonWithoutList", {"--json"}, Action::Run, {}, "", "--json goes with --list"},
        LineCase{"ListWithDesktop",
                 {"--list", "--desktop"},
                 Action::Run,
                 {},
                 "",
                 "--desktop does not go with it"},
        LineCase{"ListWithTerminal",
                 {"--terminal", "--list"},
                 Action::Run,
                 {},
                 "",
                 "--terminal does not go with it"},
        LineCase{"ListWithMasterPasswordFile",
                 {"--list", "--master-password-file", "m"},
                 Action::Run,
                 {},
                 "",
                 "--master-password-file does not go with it"},
        LineCase{"ListWithDesktopEvenWithHelp",
                 {"--help", "--list", "--desktop"},
                 Action::Run,
                 {},
                 "",
                 "--desktop does not go with it"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

using Display = CommandLine::Display;
using plat::FrontEndKind;

struct ChoiceCase {
    std::string name;
    Display asked;
    bool scripted;
    // Whether standard input is a terminal.
    bool inputIsTerminal;
    // Whether a graphical display is available.
    bool haveDisplay;
    FrontEndKind kind;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class FrontEndChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(FrontEndChoice, FollowsTheScriptTheOptionsThenTheSurroundings) {
    const ChoiceCase& c = GetParam();
    // The choice is a pure function of the four inputs, so each row needs no setup.
    EXPECT_EQ(plat::chooseFrontEndKind(c.asked, c.scripted, c.inputIsTerminal, c.haveDisplay),
              c.kind);
}

// A script forces Headless whatever was asked. Otherwise an explicit Desktop or Terminal is
// followed. Automatic picks Terminal when input is a terminal, Desktop when there is only a
// display, and Terminal when there is neither.
INSTANTIATE_TEST_SUITE_P(
    Choices, FrontEndChoice,
    testing::Values(ChoiceCase{"ScriptBeatsDesktop", Display::Desktop, true, false, true,
                               FrontEndKind::Headless},
                    ChoiceCase{"ScriptBeatsTerminal", Display::Terminal, true, true, false,
                               FrontEndKind::Headless},
                    ChoiceCase{"DesktopAskedOnATerminal", Display::Desktop, false, true, false,
                               FrontEndKind::Desktop},
                    ChoiceCase{"TerminalAskedWithADisplay", Display::Terminal, false, false, true,
                               FrontEndKind::Terminal},
                    ChoiceCase{"TerminalInputWinsOverADisplay", Display::Automatic, false, true,
                               true, FrontEndKind::Terminal},
                    ChoiceCase{"DisplayWithoutTerminalInput", Display::Automatic, false, false,
                               true, FrontEndKind::Desktop},
                    ChoiceCase{"NeitherGivesTheTerminalWhichRefuses", Display::Automatic, false,
                               false, false, FrontEndKind::Terminal}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

struct PasswordFileCase {
    std::string name;
    std::optional<std::string> content;  // nullopt: no file at all
    // Applied with chmod after writing; ignored when content is nullopt.
    mode_t mode;
    std::string expected;  // the 32 bytes' meaningful start, when accepted
    std::string error;     // non-empty: refused with a message containing it
};

void PrintTo(const PasswordFileCase& c, std::ostream* os) {
    *os << c.name;
}

class MasterPasswordFile : public testing::TestWithParam<PasswordFileCase> {};

TEST_P(MasterPasswordFile, IsReadOrRefusedClearly) {
    const PasswordFileCase& c = GetParam();
    zt::test::TempDir dir;
    std::string path = dir.file("master");
    // With no content the path is left absent, which is how the Missing row gets its error.
    if (c.content) {
        dir.write("master", *c.content);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    // The refusal must name the problem and also contain the path, checked below.
    if (!c.error.empty()) {
        try {
            plat::sat::readMasterPasswordFile(path);
            FAIL() << "accepted";
        } catch (const plat::sat::MasterPasswordError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
            EXPECT_NE(message.find(path), std::string::npos) << message;
        }
        return;
    }
    plat::sat::MasterPassword master = plat::sat::readMasterPasswordFile(path);
    ASSERT_TRUE(master.present());
    std::string expected = c.expected;
    // The value is padded with zeros to 32 bytes. "master\n", for example, must read as "master"
    // followed by 26 zero bytes.
    expected.resize(32, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(master.bytes()), 32), expected);
}

// At most one trailing "\n" or "\r\n" is dropped, and a lone "\r" is kept. The 32-byte limit and
// the empty check apply after dropping it: 32 bytes plus "\n\n" leaves 33 and is refused, and "\n"
// alone is empty. Any group or other permission bit is refused, while 0400 is accepted. The
// explicit length 4 keeps the embedded zero byte in the content.
INSTANTIATE_TEST_SUITE_P(
    Files, MasterPasswordFile,
    testing::Values(
        PasswordFileCase{"Plain", "master", 0600, "master", ""},
        PasswordFileCase{"TrailingNewlineDropped", "master\n", 0600, "master", ""},
        PasswordFileCase{"OnlyOneNewlineDropped", "master\n\n", 0600, "master\n", ""},
        PasswordFileCase{"WindowsLineEndDropped", "master\r\n", 0400, "master", ""},
        PasswordFileCase{"LoneCarriageReturnKept", "master\r", 0600, "master\r", ""},
        PasswordFileCase{"OnlyOneWindowsLineEndDropped", "master\r\n\r\n", 0600, "master\r\n", ""},
        PasswordFileCase{"ThirtyTwoBytesAndWindowsLineEnd", std::string(32, 'a') + "\r\n", 0600,
                         std::string(32, 'a'), ""},
        PasswordFileCase{"BytesAsTheyAre", std::string("\xff\x00 x", 4), 0600,
                         std::string("\xff\x00 x", 4), ""},
        PasswordFileCase{"ThirtyTwoBytes", std::string(32, 'a'), 0600, std::string(32, 'a'), ""},
        PasswordFileCase{"ThirtyTwoBytesAndNewline", std::string(32, 'a') + "\n", 0600,
                         std::string(32, 'a'), ""},
        PasswordFileCase{"ThirtyThreeBytes", std::string(33, 'a'), 0600, "", "more than 32"},
        PasswordFileCase{"ThirtyTwoBytesAndTwoNewlines", std::string(32, 'a') + "\n\n", 0600, "",
                         "more than 32"},
        PasswordFileCase{"Long", std::string(4096, 'a'), 0600, "", "more than 32"},
        PasswordFileCase{"Empty", "", 0600, "", "is empty"},
        PasswordFileCase{"OnlyNewline", "\n", 0600, "", "is empty"},
        PasswordFileCase{"GroupMayRead", "master", 0640, "", "too open"},
        PasswordFileCase{"OthersMayRead", "master", 0604, "", "too open"},
        PasswordFileCase{"GroupMayWrite", "master", 0620, "", "too open"},
        PasswordFileCase{"Missing", std::nullopt, 0600, "", "No such file"}),
    [](const testing::TestParamInfo<PasswordFileCase>& info) { return info.param.name; });

// The refusal's message, or "accepted".
std::string refusalOf(const std::string& path) {
    // Folds the outcome into one string for comparison; exceptions of other types pass through.
    try {
        plat::sat::readMasterPasswordFile(path);
        return "accepted";
    } catch (const plat::sat::MasterPasswordError& e) {
        return e.what();
    }
}

// A fifo named as the file holds nothing up: it is refused at once (in a child, so that an
// open that waits for a writer ends the child, not the test).
TEST(MasterPasswordFile, AFifoIsRefusedWithoutWaiting) {
    zt::test::TempDir dir;
    std::string path = dir.file("fifo");
    // mkfifo creates a named pipe; opening it for reading can block until some writer appears.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status only. _exit skips atexit handlers and stdio
    // flushing, so the child does not run the test framework's shutdown.
    if (child == 0)
        _exit(refusalOf(path).find("not a regular file") != std::string::npos ? 0 : 1);
    EXPECT_EQ(zt::test::finishChild(child, 10), 0);
}

// A symbolic link is not followed, even to a file that would do.
TEST(MasterPasswordFile, ASymbolicLinkIsRefused) {
    zt::test::TempDir dir;
    dir.write("master", "master");
    // The target itself would pass (mode 0600, owned by the caller), so the refusal can come only
    // from the link.
    ASSERT_EQ(chmod(dir.file("master").c_str(), 0600), 0);
    ASSERT_EQ(symlink(dir.file("master").c_str(), dir.file("link").c_str()), 0);
    // refusalOf is called again only to put the message in the failure output.
    EXPECT_NE(refusalOf(dir.file("link")).find("is a symbolic link"), std::string::npos)
        << refusalOf(dir.file("link"));
}

// A file another user owns, who could change it, is refused (the test needs root to give it
// away).
TEST(MasterPasswordFile, AFileOfAnotherUserIsRefused) {
    // Checks the effective user, since giving a file away with chown needs root.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    zt::test::TempDir dir;
    dir.write("master", "master");
    ASSERT_EQ(chmod(dir.file("master").c_str(), 0600), 0);
    // Any uid other than the caller's will do; the message must name that uid.
    ASSERT_EQ(chown(dir.file("master").c_str(), getuid() + 1, getgid()), 0);
    std::string refusal = refusalOf(dir.file("master"));
    EXPECT_NE(refusal.find("belongs to user " + std::to_string(getuid() + 1)), std::string::npos)
        << refusal;
}

// Run through sudo, the real user is root and the file is the person's who ran sudo: theirs is
// accepted, anyone else's is not.
TEST(MasterPasswordFile, UnderSudoTheFileOfThePersonWhoRanSudoIsAccepted) {
    // Checks the real user, because the case tested is a real user of root with SUDO_UID naming
    // the file's owner.
    if (getuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    zt::test::TempDir dir;
    dir.write("master", "master");
    ASSERT_EQ(chmod(dir.file("master").c_str(), 0600), 0);
    // The file's owner, which SUDO_UID must match exactly.
    ASSERT_EQ(chown(dir.file("master").c_str(), 4242, getgid()), 0);
    // The variable's old value is saved so it can be restored after the loop and later tests see
    // the same environment.
    const char* before = std::getenv("SUDO_UID");
    std::string saved = before ? before : "";
    // Only an exact match is accepted. A different number, one with trailing characters, and an
    // empty value are all refused.
    for (const auto& [sudoUid, accepted] : {std::pair{"4242", true}, std::pair{"4243", false},
                                            std::pair{"4242x", false}, std::pair{"", false}}) {
        setenv("SUDO_UID", sudoUid, 1);
        EXPECT_EQ(refusalOf(dir.file("master")) == "accepted", accepted)
            << "SUDO_UID=" << sudoUid << ": " << refusalOf(dir.file("master"));
    }
    // Restores the saved value, or removes the variable if it was not set before.
    if (before)
        setenv("SUDO_UID", saved.c_str(), 1);
    else
        unsetenv("SUDO_UID");
}

TEST(MasterPasswordFile, ADirectoryIsRefused) {
    zt::test::TempDir dir;
    // Mode 0700 keeps the directory's permissions from being too open, so being a directory should
    // be the only thing wrong with the path.
    chmod(dir.path().c_str(), 0700);
    try {
        plat::sat::readMasterPasswordFile(dir.path());
        FAIL() << "accepted";
    } catch (const plat::sat::MasterPasswordError& e) {
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
}

}  // namespace
