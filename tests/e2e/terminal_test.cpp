// The terminal front-end, end to end: the real binary in a tmux pane on a simulated machine,
// worked by keys alone, judged by what the pane shows, its exit status and the bus log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_utility.h"
#include "support/strings_table.h"
#include "support/tmux_terminal.h"

namespace {

using nlohmann::json;

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
}
using zt::test::blockHex;
using zt::test::de;
using zt::test::en;
using zt::test::TempDir;
using zt::test::TmuxTerminal;

json lockedDrive(double eraseSeconds = 2) {
    return {{"name", "bridge0"},
            {"password", "secret"},
            {"security", "locked"},
            {"eraseTime", 1},
            {"eraseSeconds", eraseSeconds}};
}

// A simulated machine in a temporary folder, and the utility running on it in a tmux pane. The
// shell in the pane writes the utility's exit status to a file: tmux does not always learn the
// status of a pane's process (it was seen leaving it a zombie under load).
class TerminalRun {
  public:
    explicit TerminalRun(json machine = {{"bridges", {lockedDrive()}}},
                         const std::string& wrapper = "@BINARY@; echo $? >@STATUS@") {
        machine["commandLog"] = dir_.file("bus.log");
        dir_.write("machine.json", machine.dump());
        std::string command = wrapper;
        replaceAll(command, "@BINARY@", zt::test::shellQuote(ZT_BINARY));
        replaceAll(command, "@STATUS@", zt::test::shellQuote(dir_.file("status")));
        replaceAll(command, "@OUT@", zt::test::shellQuote(dir_.file("stdout")));
        terminal_ = std::make_unique<TmuxTerminal>(
            command,
            std::map<std::string, std::string>{{"ZANTREL_MACHINE", dir_.file("machine.json")}});
    }

    // The utility's exit status once it has ended, or -1 after a generous wait.
    int exitStatus() {
        for (int i = 0; i < 600; ++i) {
            std::string status = zt::test::readFile(dir_.file("status"));
            if (!status.empty() && status.back() == '\n')
                return std::stoi(status);
            usleep(50'000);
        }
        return -1;
    }

    TmuxTerminal& terminal() { return *terminal_; }
    std::string busLog() const { return zt::test::readFile(dir_.file("bus.log")); }
    // What the utility wrote to standard output, when the command sent it to @OUT@.
    std::string out() const { return zt::test::readFile(dir_.file("stdout")); }
    // Whether the bus log holds a command line for the selector with that result.
    bool sent(int selector, const std::string& result = "0x00000000") const {
        std::istringstream lines(busLog());
        std::string line;
        std::string start = "cmd bridge0 " + std::to_string(selector) + " ";
        while (std::getline(lines, line))
            if (line.rfind(start, 0) == 0 && line.size() >= result.size() &&
                line.compare(line.size() - result.size(), result.size(), result) == 0)
                return true;
        return false;
    }

  private:
    TempDir dir_;
    std::unique_ptr<TmuxTerminal> terminal_;
};

constexpr int kUnlock = 1, kMount = 2, kDisablePassword = 6, kEraseUnit = 8;

TEST(Terminal, TypedPasswordShowsBulletsAndEnterUnlocks) {
    TerminalRun run;
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    // Worked by keys (the mouse is optional): the prompt asks for no click.
    EXPECT_NE(t.screen().find(en("MainWindowPrompt")), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("click"), std::string::npos) << t.screen();
    t.type("secret");
    ASSERT_TRUE(t.waitFor("••••••")) << t.screen();
    EXPECT_EQ(t.screen().find("secret"), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("•••••••"), std::string::npos) << "one bullet per character";
    t.keys({"Enter"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_NE(run.busLog().find("cmd bridge0 1 in=" + blockHex("secret") + " out=0 -> 0x00000000"),
              std::string::npos)
        << run.busLog();
    EXPECT_TRUE(run.sent(kMount));
    EXPECT_FALSE(run.sent(kDisablePassword));
}

TEST(Terminal, WrongPasswordAlertIsDismissedByEnterAndLeavesTheFieldEmpty) {
    TerminalRun run;
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    t.type("secrex");
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(en("PasswordError"))) << t.screen();
    EXPECT_NE(t.screen().find("<[ " + en("OK") + " ]>"), std::string::npos) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitForGone(en("PasswordError"))) << t.screen();
    EXPECT_NE(t.screen().find(en("MainWindowTitle")), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("•"), std::string::npos) << "the refused password is gone\n"
                                                       << t.screen();
    t.keys({"Enter"});  // an empty field: only the bell, nothing for the drive
    t.type("secret");
    ASSERT_TRUE(t.waitFor("••••••")) << t.screen();
    t.keys({"Enter"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_TRUE(run.sent(kUnlock, "0x00000000")) << run.busLog();
    EXPECT_TRUE(run.sent(kMount));
    std::istringstream bus(run.busLog());
    int unlocks = 0;
    for (std::string line; std::getline(bus, line);)
        unlocks += line.rfind("cmd bridge0 1 ", 0) == 0;
    EXPECT_EQ(unlocks, 2) << run.busLog();
}

TEST(Terminal, SpaceTicksTheCheckboxAndThePasswordIsRemoved) {
    TerminalRun run;
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor("[ ] " + en("RemovePasswordBox"))) << t.screen();
    t.type("secret");
    t.keys({"Tab", "Space"});
    ASSERT_TRUE(t.waitFor("[x] " + en("RemovePasswordBox"))) << t.screen();
    t.keys({"Enter"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_TRUE(run.sent(kDisablePassword)) << run.busLog();
    EXPECT_TRUE(run.sent(kMount));
}

TEST(Terminal, EraseFromTheButtonThroughTheProgressWindowToTheCompletionAlert) {
    TerminalRun run(json{{"bridges", {lockedDrive(2)}}});
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("ForgotPasswordButton"))) << t.screen();
    t.keys({"Tab", "Tab", "Space"});  // the field, the checkbox, then Forgot Password
    ASSERT_TRUE(t.waitFor(en("WarnString"))) << t.screen();
    t.keys({"Escape"});  // Cancel: nothing is erased
    ASSERT_TRUE(t.waitForGone(en("WarnString"))) << t.screen();
    t.keys({"Space"});  // the focus is still on Forgot Password
    ASSERT_TRUE(t.waitFor(en("WarnString"))) << t.screen();
    // Cancel is the default button: Enter alone erases nothing.
    EXPECT_NE(t.screen().find("<[ " + en("Cancel") + " ]>"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("[ " + en("EraseButton") + " ]"), std::string::npos) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitForGone(en("WarnString"))) << t.screen();
    t.keys({"Space"});
    ASSERT_TRUE(t.waitFor(en("WarnString"))) << t.screen();
    EXPECT_FALSE(run.sent(kEraseUnit));
    t.keys({"Tab", "Space"});  // Erase
    ASSERT_TRUE(t.waitFor(en("EraseWindowTitle"))) << t.screen();
    EXPECT_NE(t.screen().find("%"), std::string::npos) << t.screen();
    ASSERT_TRUE(t.waitFor(en("SecureEraseComplete"))) << t.screen();
    t.keys({"Enter"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_TRUE(run.sent(kEraseUnit)) << run.busLog();
    EXPECT_TRUE(run.sent(kMount));
}

// A drive that offers the enhanced erase: its button is the third, left of Cancel, which stays
// the default; Shift-Tab from Cancel reaches it and Space sends the enhanced erase.
TEST(Terminal, TheEnhancedEraseButtonIsShownAndPressed) {
    json drive = lockedDrive(2);
    drive["enhancedErase"] = true;
    drive["enhancedEraseTime"] = 3;
    TerminalRun run(json{{"language", "de"}, {"bridges", {drive}}});
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(de("ForgotPasswordButton"))) << t.screen();
    t.keys({"Tab", "Tab", "Space"});  // the field, the checkbox, then Forgot Password
    ASSERT_TRUE(t.waitFor(de("WarnString"))) << t.screen();
    const std::string screen = t.screen();
    const std::size_t enhanced = screen.find("[ " + de("EnhancedEraseButton") + " ]");
    const std::size_t cancel = screen.find("<[ " + de("Cancel") + " ]>");
    const std::size_t erase = screen.find("[ " + de("EraseButton") + " ]");
    ASSERT_NE(enhanced, std::string::npos) << screen;
    ASSERT_NE(cancel, std::string::npos) << screen;
    ASSERT_NE(erase, std::string::npos) << screen;
    EXPECT_LT(enhanced, cancel) << screen;
    EXPECT_LT(cancel, erase) << screen;
    t.keys({"BTab", "Space"});  // Erweitertes Löschen
    ASSERT_TRUE(t.waitFor(de("EraseWindowTitle"))) << t.screen();
    ASSERT_TRUE(t.waitFor(de("SecureEraseComplete"))) << t.screen();
    t.keys({"Enter"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_NE(run.busLog().find("cmd bridge0 8 in=02000000 out=0 -> 0x00000000"), std::string::npos)
        << run.busLog();
}

TEST(Terminal, CtrlQEndsAnEraseThatNeverEndsCleanlyOnceConfirmed) {
    // The drive never answers the erase: the progress window keeps counting. Ctrl-Q asks first
    // (Esc keeps the erase window); confirmed, it ends the process at once with status 5 and
    // the terminal given back, the worker blocked.
    TerminalRun run(json{{"bridges", {lockedDrive(-1)}}},
                    "echo before-run; @BINARY@; echo $? >@STATUS@; echo after-run; sleep 600");
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("ForgotPasswordButton"))) << t.screen();
    t.keys({"Tab", "Tab", "Space"});
    ASSERT_TRUE(t.waitFor(en("WarnString"))) << t.screen();
    t.keys({"Tab", "Space"});  // Erase
    ASSERT_TRUE(t.waitFor(en("EraseWindowTitle"))) << t.screen();
    ASSERT_TRUE(t.waitFor(" 1%")) << "the bar moves on: 2 of 120 seconds\n" << t.screen();
    t.keys({"C-q"});
    ASSERT_TRUE(t.waitFor(en("QuitDuringErase"))) << t.screen();
    t.keys({"Escape"});
    ASSERT_TRUE(t.waitForGone(en("QuitDuringErase"))) << t.screen();
    EXPECT_NE(t.screen().find(en("EraseWindowTitle")), std::string::npos) << t.screen();
    t.keys({"C-q"});
    ASSERT_TRUE(t.waitFor(en("QuitDuringErase"))) << t.screen();
    t.keys({"Enter"});
    EXPECT_EQ(run.exitStatus(), 5) << t.screen();
    ASSERT_TRUE(t.waitFor("after-run")) << t.screen();
    EXPECT_EQ(t.screen().find(en("EraseWindowTitle")), std::string::npos) << t.screen();
    EXPECT_TRUE(run.sent(7)) << run.busLog();  // prepared; the erase unit itself never answered
}

TEST(Terminal, WithoutAnEstimateTheBarShowsActivityAndNoPercentage) {
    json drive = lockedDrive(-1);  // the erase never ends
    drive["eraseTime"] = 0;        // and the drive gives no estimate
    TerminalRun run(json{{"bridges", {drive}}});
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("ForgotPasswordButton"))) << t.screen();
    t.keys({"Tab", "Tab", "Space"});
    ASSERT_TRUE(t.waitFor(en("WarnString"))) << t.screen();
    t.keys({"Tab", "Space"});  // Erase
    ASSERT_TRUE(t.waitFor(en("EstimatedTextUnknown"))) << t.screen();
    ASSERT_TRUE(t.waitFor("█")) << "a block moves along the bar\n" << t.screen();
    EXPECT_EQ(t.screen().find("%"), std::string::npos) << "no percentage\n" << t.screen();
    t.keys({"C-q"});
    ASSERT_TRUE(t.waitFor(en("QuitDuringErase"))) << t.screen();
    t.keys({"Enter"});
    EXPECT_EQ(run.exitStatus(), 5) << t.screen();
}

TEST(Terminal, EraseEndingBehindAnotherWindowSetsTheTitleUntilFocusComesBack) {
    TerminalRun run(json{{"front", false}, {"bridges", {lockedDrive(1)}}},
                    "printf '\\033]2;shell-title\\007'; @BINARY@; echo $? >@STATUS@");
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("ForgotPasswordButton"))) << t.screen();
    EXPECT_EQ(t.title(), "shell-title");
    t.keys({"Tab", "Tab", "Space"});
    ASSERT_TRUE(t.waitFor(en("WarnString"))) << t.screen();
    t.keys({"Tab", "Space"});  // Erase
    ASSERT_TRUE(t.waitFor(en("EraseWindowTitle"))) << t.screen();
    for (int i = 0; i < 600 && t.title() != en("BringToFront"); ++i) usleep(50'000);
    EXPECT_EQ(t.title(), en("BringToFront"));
    EXPECT_EQ(t.screen().find(en("SecureEraseComplete")), std::string::npos) << "not yet";
    t.type("\x1b[I");  // the terminal reports that its window is in front again
    ASSERT_TRUE(t.waitFor(en("SecureEraseComplete"))) << t.screen();
    EXPECT_EQ(t.title(), "shell-title");
    t.keys({"Enter"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_TRUE(run.sent(kEraseUnit));
    EXPECT_TRUE(run.sent(kMount));
}

TEST(Terminal, QuitByCtrlQOrTheMenuSendsNothingToTheDrive) {
    // The keys after F10 are sent once the menu is seen open.
    const std::vector<std::vector<std::string>> ways = {
        {"C-q"}, {"F10", "Down", "Down", "Down", "Down", "Enter"}};
    for (const auto& keys : ways) {
        TerminalRun run;
        TmuxTerminal& t = run.terminal();
        ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
        t.type("sec");
        if (keys.front() == "F10") {
            t.keys({"F10"});
            ASSERT_TRUE(t.waitFor(en("EraseDriveItem"))) << t.screen();
            EXPECT_NE(t.screen().find("Ctrl-Q"), std::string::npos) << t.screen();
        }
        t.keys(std::vector<std::string>(keys.begin() + (keys.front() == "F10"), keys.end()));
        EXPECT_EQ(run.exitStatus(), 0) << keys.front() << "\n" << t.screen();
        EXPECT_FALSE(run.sent(kUnlock)) << keys.front();
    }
}

// Set Password… from the menu, by keys alone: both fields typed (bullets only), the level box
// ticked, Enter for Set Password, Enter for the alert that says it is set, then back in the
// main window.
TEST(Terminal, APasswordIsSetByKeysFromTheMenu) {
    TerminalRun run(json{{"bridges", {{{"name", "bridge0"}, {"security", "disabled"}}}}});
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    t.keys({"F10"});
    ASSERT_TRUE(t.waitFor(en("SetPasswordItem"))) << t.screen();
    t.keys({"Down", "Enter"});
    ASSERT_TRUE(t.waitFor(en("RepeatPasswordLabel"))) << t.screen();
    for (const char* key : {"NewPasswordLabel", "MaximumLevelBox", "SetPasswordButton"})
        EXPECT_NE(t.screen().find(en(key)), std::string::npos) << key << "\n" << t.screen();
    EXPECT_NE(t.screen().find("<[ " + en("SetPasswordButton") + " ]>"), std::string::npos)
        << "the default button\n"
        << t.screen();
    t.type("n3w pass");
    ASSERT_TRUE(t.waitFor("••••••••")) << t.screen();
    t.keys({"Tab"});
    t.type("n3w pass");
    t.keys({"Tab", "Space"});
    ASSERT_TRUE(t.waitFor("[x] " + en("MaximumLevelBox"))) << t.screen();
    EXPECT_EQ(t.screen().find("n3w"), std::string::npos) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(en("PasswordSet"))) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(en("MainWindowTitle"))) << t.screen();
    EXPECT_EQ(t.screen().find(en("SetPasswordWindowTitle")), std::string::npos) << t.screen();
    t.keys({"C-q"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_NE(
        run.busLog().find("cmd bridge0 5 in=0001" + blockHex("n3w pass") + " out=0 -> 0x00000000"),
        std::string::npos)
        << run.busLog();
}

// Drives… from the menu, by keys alone: the window shows every drive's block of lines (its line
// breaks kept, long lines wrapped), Enter closes it (Close is the default button), Esc too; only
// describe drive reached the drives.
TEST(Terminal, TheDrivesWindowShowsEveryDriveAndClosesByEnterOrEsc) {
    TerminalRun run(json{{"bridges",
                          {{{"name", "bridge0"}, {"password", "pw"}, {"security", "locked"}},
                           {{"name", "right"},
                            {"password", "pw"},
                            {"security", "unlocked"},
                            {"level", "maximum"},
                            {"enhancedErase", true},
                            {"eraseTime", 1}}}}});
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    for (const char* close : {"Enter", "Escape"}) {
        t.keys({"F10"});
        ASSERT_TRUE(t.waitFor(en("DrivesItem"))) << t.screen();
        t.keys({"Down", "Down", "Down", "Enter"});
        ASSERT_TRUE(t.waitFor("right: ZANTREL SIMULATED DISK")) << t.screen();
        const std::string screen = t.screen();
        for (const std::string& text :
             {en("DrivesWindowTitle"),
              std::string("bridge0: ZANTREL SIMULATED DISK, serial bridge0"),
              std::string("security level maximum; enhanced erase offered"),
              std::string("erase time: about 2 minutes, enhanced: no estimate"),
              "<[ " + en("CloseButton") + " ]>"})
            EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
        // The state is a line of its own: the line break before the level is kept.
        std::istringstream rows(screen);
        std::string row;
        bool sawLevel = false;
        while (std::getline(rows, row)) {
            if (row.find("security level maximum") == std::string::npos)
                continue;
            sawLevel = true;
            EXPECT_EQ(row.find("unlocked"), std::string::npos) << row;
        }
        EXPECT_TRUE(sawLevel) << screen;
        t.keys({close});
        ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << close << "\n" << t.screen();
        EXPECT_EQ(t.screen().find("right: ZANTREL"), std::string::npos) << close << "\n"
                                                                        << t.screen();
    }
    t.keys({"C-q"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_TRUE(run.sent(9));
    for (int selector : {kUnlock, kMount, 5, kDisablePassword, 7, kEraseUnit})
        EXPECT_FALSE(run.sent(selector, "")) << selector;
}

// Drives taller than the screen: the window keeps its button and the drives' first lines in
// sight, Down scrolls the rest up to the last drive, and Enter still closes it.
TEST(Terminal, ADrivesWindowTallerThanTheScreenScrollsByUpAndDown) {
    json bridges = json::array();
    for (const char* name : {"one", "two", "three", "four"})
        bridges.push_back({{"name", name}, {"password", "pw"}, {"security", "unlocked"}});
    TerminalRun run(json{{"bridges", bridges}});
    TmuxTerminal& t = run.terminal();
    t.resize(80, 24);
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    t.keys({"F10"});
    ASSERT_TRUE(t.waitFor(en("DrivesItem"))) << t.screen();
    t.keys({"Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(t.waitFor("one: ZANTREL SIMULATED DISK")) << t.screen();
    EXPECT_EQ(t.screen().find("four: ZANTREL"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find(en("HintScroll")), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("<[ " + en("CloseButton") + " ]>"), std::string::npos) << t.screen();
    for (int i = 0; i < 30; ++i) t.keys({"Down"});
    ASSERT_TRUE(t.waitFor("four: ZANTREL SIMULATED DISK")) << t.screen();
    EXPECT_EQ(t.screen().find("one: ZANTREL"), std::string::npos) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    t.keys({"C-q"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
}

// A left click at the first place the screen shows text, as an xterm reports it (X10 encoding,
// press then release), or "" when the text is not on the screen.
std::string clickOn(const std::string& screen, const std::string& text) {
    std::istringstream lines(screen);
    std::string line;
    for (int row = 0; std::getline(lines, line); ++row) {
        std::size_t at = line.find(text);
        if (at == std::string::npos)
            continue;
        int col = 0;
        for (std::size_t i = 0; i < at; ++i)
            col += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        col += 2;  // inside the text, not on its first cell
        auto report = [&](char button) {
            return std::string("\x1b[M") + button + char(33 + col) + char(33 + row);
        };
        return report(' ') + report('#');
    }
    return "";
}

TEST(Terminal, MouseClicksTickTheCheckboxAndPressButtons) {
    TerminalRun run;
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor("[ ] " + en("RemovePasswordBox"))) << t.screen();
    t.type(clickOn(t.screen(), "[ ] " + en("RemovePasswordBox")));
    ASSERT_TRUE(t.waitFor("[x] " + en("RemovePasswordBox"))) << t.screen();
    t.type(clickOn(t.screen(), en("ForgotPasswordButton")));
    ASSERT_TRUE(t.waitFor(en("WarnString"))) << t.screen();
    std::string cancel = clickOn(t.screen(), "[ " + en("Cancel") + " ]");
    ASSERT_NE(cancel, "") << t.screen();
    t.type(cancel);
    ASSERT_TRUE(t.waitForGone(en("WarnString"))) << t.screen();
    t.type(clickOn(t.screen(), en("AppMenuTitle")));
    ASSERT_TRUE(t.waitFor(en("QuitItem") + " ")) << t.screen();
    t.type(clickOn(t.screen(), en("QuitItem") + " "));
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_FALSE(run.sent(7)) << "nothing erased: " << run.busLog();
}

// The width in characters of the first box on the screen, from its top left corner to its top
// right one; 0 when there is none or it is cut off.
std::size_t boxWidth(const std::string& screen) {
    std::istringstream lines(screen);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t left = line.find("┌"), right = line.find("┐");
        if (left == std::string::npos)
            continue;
        if (right == std::string::npos)
            return 0;
        std::size_t characters = 0;
        for (std::size_t i = left; i <= right; ++i)
            characters += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        return characters;
    }
    return 0;
}

TEST(Terminal, ResizeLaysTheWindowOutAgainAndSaysWhenTooSmall) {
    TerminalRun run;
    TmuxTerminal& t = run.terminal();
    std::string before = t.settledScreen([](const std::string& screen) {
        return boxWidth(screen) > 0 && screen.find(en("RemovePasswordBox")) != std::string::npos;
    });
    std::size_t wide = boxWidth(before);
    EXPECT_GT(wide, 60u) << before;
    t.resize(60, 20);
    // A screen caught in the middle of the redraw may show no whole box yet: the narrower
    // box is judged once the screen has settled.
    std::string narrowed = t.settledScreen([&](const std::string& screen) {
        std::size_t width = boxWidth(screen);
        return width > 0 && width < wide;
    });
    std::size_t narrow = boxWidth(narrowed);
    EXPECT_GT(narrow, 40u) << narrowed;
    EXPECT_LE(narrow, 60u) << narrowed;
    EXPECT_NE(narrowed.find(en("RemovePasswordBox")), std::string::npos) << narrowed;
    t.resize(30, 10);
    std::string small = t.settledScreen(
        [](const std::string& screen) { return screen.find("small") != std::string::npos; });
    ASSERT_NE(small.find("small"), std::string::npos) << small;
    EXPECT_EQ(small.find(en("MainWindowTitle")), std::string::npos) << small;
    t.resize(100, 30);
    ASSERT_TRUE(t.waitFor(en("MainWindowTitle"))) << t.screen();
    std::string restored =
        t.settledScreen([&](const std::string& screen) { return screen == before; });
    EXPECT_EQ(restored, before) << "the same picture again, with nothing left over";
    t.keys({"C-q"});
    EXPECT_EQ(run.exitStatus(), 0);
}

TEST(Terminal, SignalsRestoreTheTerminalAndReleaseTheHeldOutput) {
    // The terminating signals end the run with 128 + the signal; a crash (SIGABRT) still dies of
    // its signal, after the terminal has been given back.
    const std::pair<int, int> cases[] = {
        {SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}, {SIGABRT, 128 + SIGABRT}};
    for (auto [signal, status] : cases) {
        TerminalRun run(json{{"bridges", {lockedDrive()}}},
                        "echo before-run; @BINARY@; echo after-run $?; sleep 600");
        TmuxTerminal& t = run.terminal();
        ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
        EXPECT_EQ(t.screen().find("before-run"), std::string::npos) << "the alternate screen";
        t.type("wrong");
        t.keys({"Enter"});
        ASSERT_TRUE(t.waitFor(en("PasswordError"))) << t.screen();
        EXPECT_EQ(t.screen().find("ZTCmdUnlock"), std::string::npos) << "held while drawn";
        int utility = zt::test::childOf(t.panePid());
        ASSERT_GT(utility, 0);
        ASSERT_EQ(kill(utility, signal), 0);
        ASSERT_TRUE(t.waitFor("after-run")) << signal << "\n" << t.screen();
        std::string screen = t.screen();
        // The shell's line, then what the utility printed while drawn, then the shell again
        // (after a crash the shell may say so first).
        // The held output keeps its bytes and ends with a line break on the terminal.
        std::size_t held = screen.find("before-run\nError ZTCmdUnlock failed!\n");
        std::size_t after = screen.find("after-run " + std::to_string(status) + "\n");
        EXPECT_NE(held, std::string::npos) << signal << "\n" << screen;
        EXPECT_NE(after, std::string::npos) << signal << "\n" << screen;
        EXPECT_LT(held, after) << signal << "\n" << screen;
        for (const std::string& leftover :
             {en("PasswordLabel"), en("PasswordError"), std::string("│")})
            EXPECT_EQ(screen.find(leftover), std::string::npos) << leftover << "\n" << screen;
    }
}

// Once the screen is given back: the held diagnostics as they were, their line ended, then the
// drive's line on standard error, the last thing before the shell's prompt.
TEST(Terminal, TheDrivesLineFollowsTheHeldOutputOnceTheScreenIsGone) {
    TerminalRun run(json{{"bridges", {lockedDrive()}}},
                    "echo before-run; @BINARY@; echo after-run $?; sleep 600");
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    t.type("wrong");
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(en("PasswordError"))) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitForGone(en("PasswordError"))) << t.screen();
    t.type("secret");
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("after-run")) << t.screen();
    EXPECT_NE(t.screen().find("before-run\nError ZTCmdUnlock failed!\n"
                              "ZANTREL SIMULATED DISK (bridge0) unlocked; mounted\n"
                              "after-run 0\n"),
              std::string::npos)
        << t.screen();
}

// Headless on a terminal, standard output goes straight through: its last diagnostic, without
// a line break of its own, gets one before the drive's line, so each keeps a line of its own.
TEST(Terminal, AHeadlessRunEndsTheDiagnosticsLineBeforeTheDrivesLine) {
    json drive = lockedDrive();
    drive["fail"] = {{"2", "0xe3ff8005"}};  // the mount fails: "Error ZTCmdMountDrive failed!"
    TempDir scriptDir;
    scriptDir.write("script.txt",
                    "text 128 \"secret\"\ncommand \"ok  \"\nalert 1\n"
                    "command \"quit\"\n");
    TerminalRun run(
        json{{"bridges", {drive}}},
        "echo before-run; ZANTREL_SCRIPT=" + zt::test::shellQuote(scriptDir.file("script.txt")) +
            " ZANTREL_TRANSCRIPT=/dev/null @BINARY@; echo after-run $?; sleep 600");
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor("after-run")) << t.screen();
    EXPECT_NE(t.screen().find("before-run\nError ZTCmdMountDrive failed!\n"
                              "ZANTREL SIMULATED DISK (bridge0) unlocked; not mounted\n"
                              "after-run 3\n"),
              std::string::npos)
        << t.screen();
}

TEST(Terminal, StandardOutputToAFileGetsTheDiagnosticsAndTheScreenNone) {
    TerminalRun run(json{{"bridges", {lockedDrive()}}}, "@BINARY@ >@OUT@; echo $? >@STATUS@");
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    t.type("wrong");
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(en("PasswordError"))) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitForGone(en("PasswordError"))) << t.screen();
    t.keys({"C-q"});
    EXPECT_EQ(run.exitStatus(), 3) << t.screen();  // the last unlock attempt failed
    EXPECT_EQ(run.out(), "Error ZTCmdUnlock failed!");
    EXPECT_EQ(t.screen().find("ZTCmd"), std::string::npos) << t.screen();
}

TEST(Terminal, GermanTextsAreShownWithTheirUmlauts) {
    TerminalRun run(json{{"language", "de"}, {"bridges", {lockedDrive()}}});
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(de("MainWindowTitle"))) << t.screen();
    for (const char* key : {"PasswordLabel", "RemovePasswordBox", "ForgotPasswordButton"})
        EXPECT_NE(t.screen().find(de(key)), std::string::npos) << key << "\n" << t.screen();
    EXPECT_EQ(t.screen().find("klicken"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("Strg-Q Beenden"), std::string::npos) << t.screen();
    t.keys({"F10"});
    ASSERT_TRUE(t.waitFor(de("EraseDriveItem"))) << t.screen();  // "Laufwerk löschen…"
    // The menu names the Quit key as the hint line does.
    EXPECT_NE(t.screen().find("Strg-Q"), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("Ctrl-Q"), std::string::npos) << t.screen();
    t.keys({"Escape"});
    ASSERT_TRUE(t.waitForGone(de("EraseDriveItem"))) << t.screen();
    t.type("falsch");
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(de("PasswordError"))) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitForGone(de("PasswordError"))) << t.screen();
    t.keys({"C-q"});
    EXPECT_EQ(run.exitStatus(), 3);
}

TEST(Terminal, WithoutATerminalItEndsAtOnceWithStatusTwo) {
    TempDir dir;
    std::string err = dir.file("stderr"), out = dir.file("stdout");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();  // no controlling terminal
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        unsetenv("ZANTREL_SCRIPT");
        unsetenv("DISPLAY");  // (with a display the desktop front-end would be chosen)
        unsetenv("WAYLAND_DISPLAY");
        execl(ZT_BINARY, ZT_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(zt::test::readFile(err).find("zantrel-unlock: no terminal"), std::string::npos)
        << zt::test::readFile(err);
    EXPECT_EQ(zt::test::readFile(out), "");
}

TEST(Terminal, APastedPasswordIsTypedAndItsLineBreakPressesNothing) {
    TerminalRun run;
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    t.paste("sec");
    t.paste("ret\n");
    ASSERT_TRUE(t.waitFor("••••••")) << t.screen();
    usleep(300'000);
    EXPECT_EQ(t.screen().find("•••••••"), std::string::npos) << t.screen();
    EXPECT_FALSE(run.sent(kUnlock)) << "the paste's line break is no Enter: " << run.busLog();
    t.keys({"Tab"});  // on the checkbox a paste does nothing
    t.paste("xyz\n");
    usleep(300'000);
    EXPECT_EQ(t.screen().find("[x] " + en("RemovePasswordBox")), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("•••••••"), std::string::npos) << t.screen();
    t.keys({"Enter"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_TRUE(run.sent(kUnlock)) << run.busLog();
    EXPECT_NE(run.busLog().find("cmd bridge0 1 in=" + blockHex("secret") + " "), std::string::npos)
        << run.busLog();
}

TEST(Terminal, ASequenceSplitAcrossReadsIsOneKey) {
    // Shift-Tab from the field goes back to Unlock; Space presses it. Read as Esc, '[' and 'Z'
    // it would have typed "[Z " into the field instead. The three parts are sent 10 ms apart,
    // well inside the 50 ms the utility waits for the rest of a sequence; on a loaded machine
    // starting the three tmux commands can take longer than that, and such a run shows
    // nothing either way: it is tried again, and only a run sent in time is judged.
    for (int attempt = 0; attempt < 5; ++attempt) {
        TerminalRun run;
        TmuxTerminal& t = run.terminal();
        ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
        t.type("secret");
        ASSERT_TRUE(t.waitFor("••••••")) << t.screen();
        auto start = std::chrono::steady_clock::now();
        t.type("\x1b");
        usleep(10'000);
        t.type("[");
        usleep(10'000);
        t.type("Z");
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(45))
            continue;
        usleep(200'000);
        t.keys({"Space"});
        EXPECT_EQ(run.exitStatus(), 0) << t.screen();
        EXPECT_TRUE(run.sent(kUnlock)) << run.busLog();
        return;
    }
    GTEST_SKIP() << "the machine was too loaded to send the parts within 45 ms in five tries";
}

TEST(Terminal, WhileTooSmallKeysDoNothingButCtrlQ) {
    TerminalRun run;
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    t.resize(30, 10);
    ASSERT_TRUE(t.waitFor("small")) << t.screen();
    t.type("secret");
    t.keys({"Tab", "Space", "Enter"});
    t.paste("secret\n");
    usleep(300'000);
    t.resize(100, 30);
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    EXPECT_EQ(t.screen().find("•"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("[ ] " + en("RemovePasswordBox")), std::string::npos) << t.screen();
    EXPECT_FALSE(run.sent(kUnlock)) << run.busLog();
    t.resize(30, 10);
    ASSERT_TRUE(t.waitFor("small")) << t.screen();
    t.keys({"C-q"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_FALSE(run.sent(kUnlock)) << run.busLog();
}

// A bundle that cannot be used, reported on standard error while the screen is up: the report
// is read on the terminal once the screen is gone, between what came before and after.
struct BadBundleCase {
    const char* name;
    bool hasInterface;    // the bundle has its interface file (else the folder is empty)
    const char* strings;  // the English strings table's text (null: as it is)
    const char* report;   // what standard error says
};

void PrintTo(const BadBundleCase& c, std::ostream* os) {
    *os << c.name;
}

class BadBundle : public testing::TestWithParam<BadBundleCase> {};

TEST_P(BadBundle, ItsReportOnStandardErrorOutlastsTheScreen) {
    const BadBundleCase& c = GetParam();
    TempDir bundle;
    if (c.hasInterface) {
        std::string source = std::string(ZT_BUILD_DIR) + "/zantrel-unlock.resources";
        ASSERT_EQ(std::system(("cp -r " + zt::test::shellQuote(source + "/.") + " " +
                               zt::test::shellQuote(bundle.path()))
                                  .c_str()),
                  0);
        bundle.write("en.lproj/Localizable.strings", c.strings);
    }
    TerminalRun run(json{{"bridges", {lockedDrive()}}},
                    "echo before-run; ZANTREL_BUNDLE=" + zt::test::shellQuote(bundle.path()) +
                        " @BINARY@; echo after-run $?; sleep 600");
    TmuxTerminal& t = run.terminal();
    if (c.hasInterface) {
        // A wrong password too: its line on standard output comes after the report, as written.
        ASSERT_TRUE(t.waitFor("PasswordLabel")) << "the keys stand in for the texts\n"
                                                << t.screen();
        t.type("wrong");
        t.keys({"Enter"});
        ASSERT_TRUE(t.waitFor("PasswordError")) << t.screen();
        t.keys({"Enter"});
        ASSERT_TRUE(t.waitForGone("PasswordError")) << t.screen();
        t.keys({"C-q"});
    }
    ASSERT_TRUE(t.waitFor("after-run")) << t.screen();
    std::string screen = t.screen();
    std::size_t before = screen.find("before-run\nzantrel-unlock: ");
    std::size_t report = screen.find(c.report);
    std::size_t out = screen.find("Error ZTCmdUnlock failed!");
    std::size_t after = screen.find("after-run");
    EXPECT_NE(before, std::string::npos) << screen;
    EXPECT_NE(report, std::string::npos) << screen;
    EXPECT_LT(before, report) << screen;
    EXPECT_LT(report, after) << screen;
    if (c.hasInterface) {
        EXPECT_LT(report, out) << screen;
        EXPECT_LT(out, after) << screen;
    }
    EXPECT_EQ(screen.find("│"), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadBundle,
    testing::Values(BadBundleCase{"MissingBundle", false, nullptr,
                                  "cannot read the interface file"},
                    BadBundleCase{"BrokenStringsTable", true, "\"PasswordLabel\" = \"Pass",
                                  "falls back to its key"}),
    [](const testing::TestParamInfo<BadBundleCase>& info) { return std::string(info.param.name); });

// A terminal the screen cannot be drawn on is refused before anything is drawn.
struct UnusableTerminalCase {
    const char* name;
    const char* setTerm;  // what comes before the binary on the shell's command line
};

void PrintTo(const UnusableTerminalCase& c, std::ostream* os) {
    *os << c.name;
}

class UnusableTerminal : public testing::TestWithParam<UnusableTerminalCase> {};

TEST_P(UnusableTerminal, IsRefusedWithStatusTwoAndNothingDrawn) {
    TempDir terminfo;
    // A terminal that can ring the bell and return the carriage, but not place the cursor.
    terminfo.write("nocup.src",
                   "zt-nocup|a terminal without cursor addressing,\n"
                   "\tcols#80, lines#24,\n\tbel=^G, cr=\\r, cud1=\\n,\n");
    ASSERT_EQ(std::system(("tic -o " + zt::test::shellQuote(terminfo.file("db")) + " " +
                           zt::test::shellQuote(terminfo.file("nocup.src")))
                              .c_str()),
              0);
    std::string setTerm = GetParam().setTerm;
    replaceAll(setTerm, "@TERMINFO@", zt::test::shellQuote(terminfo.file("db")));
    TerminalRun run(json{{"bridges", {lockedDrive()}}},
                    "echo before-run; " + setTerm + " @BINARY@; echo after-run $?; sleep 600");
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor("after-run")) << t.screen();
    std::string screen = t.screen();
    EXPECT_NE(screen.find("before-run\nzantrel-unlock: the terminal type"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("after-run 2\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find(en("PasswordLabel")), std::string::npos) << screen;
    EXPECT_EQ(t.format("#{alternate_on}#{mouse_standard_flag}"), "00");
    EXPECT_EQ(run.busLog().find("cmd "), std::string::npos) << run.busLog();
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableTerminal,
                         testing::Values(UnusableTerminalCase{"Dumb", "TERM=dumb"},
                                         UnusableTerminalCase{"Unset", "env -u TERM"},
                                         UnusableTerminalCase{"NoCursorAddressing",
                                                              "TERMINFO=@TERMINFO@ TERM=zt-nocup"}),
                         [](const testing::TestParamInfo<UnusableTerminalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Terminal, CtrlZGivesTheShellBackAndFgBringsTheScreenBackAsItWas) {
    TerminalRun run(json{{"bridges", {lockedDrive()}}},
                    "PS1='zt$ ' exec bash --norc --noprofile -i");
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor("zt$")) << t.screen();
    t.type(zt::test::shellQuote(ZT_BINARY));
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    t.type("wrong");
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(en("PasswordError"))) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitForGone(en("PasswordError"))) << t.screen();
    t.keys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});  // "wrong" is still there
    ASSERT_TRUE(t.waitForGone("•")) << t.screen();
    t.type("sec");
    ASSERT_TRUE(t.waitFor("•••")) << t.screen();
    std::string drawn = t.screen();
    EXPECT_EQ(t.format("#{alternate_on}#{mouse_standard_flag}#{mouse_sgr_flag}"), "111");

    t.keys({"C-z"});
    ASSERT_TRUE(t.waitFor("Stopped")) << t.screen();
    std::string stopped = t.screen();
    EXPECT_EQ(stopped.find(en("PasswordLabel")), std::string::npos) << stopped;
    EXPECT_EQ(stopped.find("ZTCmdUnlock"), std::string::npos) << "still held:\n" << stopped;
    EXPECT_NE(stopped.rfind("zt$"), stopped.find("zt$")) << "a prompt again:\n" << stopped;
    EXPECT_EQ(t.format("#{alternate_on}#{mouse_standard_flag}#{mouse_sgr_flag}"), "000");

    t.type("fg");
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    for (int i = 0; i < 100 && t.screen() != drawn; ++i) usleep(50'000);
    EXPECT_EQ(t.screen(), drawn) << "the same picture again";
    EXPECT_EQ(t.format("#{alternate_on}#{mouse_standard_flag}#{mouse_sgr_flag}"), "111");
    t.type("ret");
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("Error ZTCmdUnlock failed!")) << "let out at the end\n" << t.screen();
    t.type("echo after-run $?");
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("after-run 0")) << t.screen();
    EXPECT_NE(run.busLog().find("cmd bridge0 1 in=" + blockHex("secret") + " "), std::string::npos)
        << run.busLog();
}

TEST(Terminal, CtrlZWithoutAJobControlShellDoesNothing) {
    // Run by sh -c, no one could continue a stopped utility: it goes on as if no key came.
    TerminalRun run;
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    t.keys({"C-z"});
    t.type("secret");
    ASSERT_TRUE(t.waitFor("••••••")) << t.screen();
    t.keys({"Enter"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_TRUE(run.sent(kUnlock)) << run.busLog();
}

TEST(Terminal, AnAsciiLocaleIsDrawnWithAsciiStandIns) {
    TerminalRun run(json{{"bridges", {lockedDrive()}}}, "LC_ALL=C @BINARY@; echo $? >@STATUS@");
    TmuxTerminal& t = run.terminal();
    ASSERT_TRUE(t.waitFor(en("PasswordLabel"))) << t.screen();
    t.type("sec");
    ASSERT_TRUE(t.waitFor("[***  ")) << t.screen();
    std::string screen = t.screen();
    for (const std::string& shown :
         {std::string("+------"), std::string("------+"), std::string("| " + en("PasswordLabel")),
          std::string("[ Forgot Password... ]"), std::string(" | Ctrl-Q Quit")})
        EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;
    for (char c : screen)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "ASCII only:\n" << screen;
    t.type("ret");
    t.keys({"Enter"});
    EXPECT_EQ(run.exitStatus(), 0) << t.screen();
    EXPECT_TRUE(run.sent(kUnlock)) << run.busLog();
}

}  // namespace
