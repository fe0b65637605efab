// The terminal front-end without a terminal: laying the model out on screens of several sizes,
// and what keys and clicks turn into.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "bundle.h"
#include "terminal/interaction.h"
#include "terminal/layout.h"

namespace {

using plat::Alert;
using plat::AlertButton;
using plat::Control;
using plat::ControlKind;
using plat::UserInput;
using plat::Window;
using plat::terminal::Frame;
using plat::terminal::HitRegion;
using plat::terminal::Interaction;
using plat::terminal::Key;
using plat::terminal::layOut;
using plat::terminal::Reaction;
using plat::terminal::ViewState;

constexpr FourCharCode kForgot = FOUR_CHAR_CODE("fgot");

// The hint line's words come from the shipped strings tables, English unless a test says.
[[maybe_unused]] const bool kShippedBundle =
    setenv("ZANTREL_BUNDLE", ZT_SOURCE_DIR "/resources", 1) == 0;

// The strings tables of a language for as long as it lives.
struct InLanguage {
    explicit InLanguage(const char* language) { plat::setBundleLanguage(language); }
    ~InLanguage() { plat::setBundleLanguage("en"); }
};

// A model like the utility's: the menu bar, the main window in front, the erase window and the
// master password window.
struct Model {
    plat::Ui ui;
    Window* main = nullptr;
    Window* erase = nullptr;
    Window* master = nullptr;
    Control* field = nullptr;
    Control* box = nullptr;
    Control* forgot = nullptr;
    Control* unlock = nullptr;
    Control* bar = nullptr;

    Model() {
        ui.menuBar = std::make_unique<plat::MenuBar>();
        ui.menuBar->menus.push_back(
            {"Zantrel Unlock",
             {{"Erase Drive…", kForgot, ""}, {"Quit", kHICommandQuit, "Ctrl-Q"}}});
        main = addWindow("MainWindow", "Unlock Drive");
        add(*main, ControlKind::StaticText, 0, "").text.assign("Type the drive's password.");
        field = &add(*main, ControlKind::PasswordText, 128, "Password:");
        box = &add(*main, ControlKind::Checkbox, 129, "Remove the password from the drive");
        forgot = &add(*main, ControlKind::PushButton, 0, "Forgot Password…");
        forgot->command = kForgot;
        unlock = &add(*main, ControlKind::PushButton, 0, "Unlock");
        unlock->command = kHICommandOK;
        unlock->isDefault = true;
        erase = addWindow("SecureErase", "Erasing Drive");
        add(*erase, ControlKind::StaticText, 201, "");
        bar = &add(*erase, ControlKind::ProgressBar, 202, "");
        master = addWindow("MasterPassword", "Master Password");
        add(*master, ControlKind::PasswordText, 301, "Master password:");
        Control& cancel = add(*master, ControlKind::PushButton, 0, "Cancel");
        cancel.command = kHICommandCancel;
        cancel.isCancel = true;
        Control& go = add(*master, ControlKind::PushButton, 0, "Continue");
        go.command = FOUR_CHAR_CODE("mstr");
        go.isDefault = true;
        ui.stacking.push_back(main);
    }

    Window* addWindow(const std::string& name, const std::string& title) {
        ui.windows.push_back(std::make_unique<Window>());
        Window* window = ui.windows.back().get();
        window->name = name;
        window->title = title;
        return window;
    }

    Control& add(Window& window, ControlKind kind, SInt32 id, const std::string& title) {
        window.controls.push_back(std::make_unique<Control>());
        Control& control = *window.controls.back();
        control.window = &window;
        control.kind = kind;
        control.id = id;
        control.title = title;
        return control;
    }
};

std::string screenText(const Frame& frame) {
    std::string all;
    for (const auto& run : frame.runs) all += run.text + "\n";
    return all;
}

// The screen as the terminal shows it: the runs painted in order, later ones over earlier
// ones, a character a cell (the texts here have no wide characters).
std::string paintedScreen(const Frame& frame, int rows, int cols) {
    std::vector<std::vector<std::string>> cells(std::size_t(rows),
                                                std::vector<std::string>(std::size_t(cols), " "));
    for (const auto& run : frame.runs) {
        int col = run.col;
        for (std::size_t i = 0; i < run.text.size(); ++col) {
            std::size_t length = 1;
            while (i + length < run.text.size() && (run.text[i + length] & 0xC0) == 0x80) ++length;
            if (run.row >= 0 && run.row < rows && col >= 0 && col < cols)
                cells[std::size_t(run.row)][std::size_t(col)] = run.text.substr(i, length);
            i += length;
        }
    }
    std::string all;
    for (const auto& row : cells) {
        for (const auto& cell : row) all += cell;
        all += "\n";
    }
    return all;
}

// ---- Text measures --------------------------------------------------------------------------

TEST(TerminalText, DisplayWidthCountsCellsNotBytes) {
    struct Case {
        const char* text;
        int width;
    } cases[] = {{"", 0},
                 {"Unlock", 6},
                 {"Größe", 5},
                 {"löschen…", 8},
                 {"••", 2},
                 {"e\xcc\x81", 1},  // e + combining acute
                 {"日本", 4},
                 {"\xff"
                  "a",
                  2}};  // a stray byte is one cell
    for (const Case& c : cases) EXPECT_EQ(plat::terminal::displayWidth(c.text), c.width) << c.text;
}

TEST(TerminalText, WrapKeepsEveryWordInOrderAndEveryLineWithinTheWidth) {
    const std::string german =
        "Beim Löschen gehen alle Daten auf dem Laufwerk unwiderruflich verloren. Danach hat das "
        "Laufwerk kein Kennwort mehr.";
    for (int width : {15, 20, 37, 60, 200}) {  // no word longer than 14
        std::vector<std::string> lines = plat::terminal::wrapText(german, width);
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(plat::terminal::displayWidth(line), width) << line;
            EXPECT_FALSE(line.empty());
            joined += (joined.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(joined, german) << width;
        if (width >= 200) {
            EXPECT_EQ(lines.size(), 1u);
        }
    }
}

TEST(TerminalText, WrapBreaksOverlongWordsAndKeepsLineBreaks) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(plat::terminal::wrapText("abcdefghij", 4), (Lines{"abcd", "efgh", "ij"}));
    EXPECT_EQ(plat::terminal::wrapText("one\n\ntwo three", 20), (Lines{"one", "", "two three"}));
    EXPECT_EQ(plat::terminal::wrapText("", 10), (Lines{""}));
    EXPECT_EQ(plat::terminal::wrapText("äöüäöü", 4), (Lines{"äöüä", "öü"}));
}

TEST(TerminalText, PercentDoneIsTheValueBetweenMinimumAndMaximum) {
    struct Case {
        SInt32 minimum, maximum, value;
        int percent;
    } cases[] = {{0, 120, 0, 0},     {0, 120, 60, 50}, {0, 120, 120, 100},
                 {0, 120, 500, 100}, {0, 120, -5, 0},  {10, 20, 15, 50},
                 {0, 0, 7, 0},       {5, 3, 4, 0},     {0, 32767, 32767, 100}};
    for (const Case& c : cases) {
        Control bar;
        bar.kind = ControlKind::ProgressBar;
        bar.minimum = c.minimum;
        bar.maximum = c.maximum;
        bar.value = c.value;
        EXPECT_EQ(plat::terminal::percentDone(bar), c.percent)
            << c.minimum << ".." << c.maximum << " at " << c.value;
    }
}

// ---- Layout ---------------------------------------------------------------------------------

TEST(TerminalLayout, PasswordFieldShowsOneBulletPerCharacterAndNeverTheText) {
    Model m;
    m.field->text.assign("pässwörd");
    Frame frame = layOut(m.ui, ViewState{}, 30, 100);
    std::string all = screenText(frame);
    EXPECT_EQ(all.find("pä"), std::string::npos);
    EXPECT_EQ(all.find("ö"), std::string::npos);
    int fields = 0;
    for (const auto& run : frame.runs)
        if (run.text.rfind("••••••••", 0) == 0) {
            ++fields;
            EXPECT_EQ(run.text.find_first_not_of(' ', std::string("••••••••").size()),
                      std::string::npos)
                << "eight bullets, then blanks: " << run.text;
        }
    EXPECT_EQ(fields, 1) << all;
}

TEST(TerminalLayout, EveryRunStaysOnTheScreenAtEverySizeThatFits) {
    Model m;
    Alert alert;
    alert.title = "Erase the drive and remove its password?";
    alert.message = std::string(100, 'x') + " and more words to wrap over several lines";
    alert.buttons = {{2, "Cancel", false, true}, {1, "OK", true, false}};
    for (bool withAlert : {false, true}) {
        m.ui.alert = withAlert ? &alert : nullptr;
        for (auto [rows, cols] : {std::pair{30, 100}, {24, 80}, {20, 60}, {24, 42}, {60, 250}}) {
            Frame frame = layOut(m.ui, ViewState{}, rows, cols);
            ASSERT_FALSE(frame.tooSmall) << rows << "x" << cols;
            for (const auto& run : frame.runs) {
                EXPECT_GE(run.row, 0);
                EXPECT_LT(run.row, rows);
                EXPECT_GE(run.col, 0);
                EXPECT_LE(run.col + plat::terminal::displayWidth(run.text), cols)
                    << rows << "x" << cols << ": " << run.text;
            }
            std::string all = screenText(frame);
            EXPECT_NE(all.find(withAlert ? "<[ OK ]>" : "<[ Unlock ]>"), std::string::npos);
            EXPECT_EQ(all.find("/!!\\") != std::string::npos, withAlert);
        }
    }
}

TEST(TerminalLayout, TooSmallScreensSaySoInsteadOfDrawing) {
    Model m;
    Frame tiny = layOut(m.ui, ViewState{}, 1, 1);
    EXPECT_TRUE(tiny.tooSmall);
    for (const auto& run : tiny.runs) EXPECT_EQ(run.row, 0);
    for (auto [rows, cols] : {std::pair{30, 41}, {12, 100}, {5, 20}}) {
        Frame frame = layOut(m.ui, ViewState{}, rows, cols);
        EXPECT_TRUE(frame.tooSmall) << rows << "x" << cols;
        std::string all = screenText(frame);
        EXPECT_EQ(all.find("Unlock Drive"), std::string::npos) << all;
        EXPECT_NE(all.find("small"), std::string::npos) << all;
        for (const auto& run : frame.runs) EXPECT_LT(run.row, rows);
    }
    EXPECT_FALSE(layOut(m.ui, ViewState{}, 13, 42).tooSmall);
    InLanguage german("de");
    std::string notice = screenText(layOut(m.ui, ViewState{}, 12, 100));
    EXPECT_NE(notice.find("zu klein. Bitte auf mindestens 42×13 Zeichen"), std::string::npos)
        << notice;
}

TEST(TerminalLayout, ProgressBarAndCheckboxShowTheirValues) {
    Model m;
    m.ui.stacking = {m.erase};
    m.bar->maximum = 200;
    m.bar->value = 50;
    std::string all = screenText(layOut(m.ui, ViewState{}, 30, 100));
    EXPECT_NE(all.find("]  25%"), std::string::npos) << all;
    for (const auto& run : layOut(m.ui, ViewState{}, 30, 100).runs) {
        if (run.text.find("%") == std::string::npos || run.text.rfind("[", 0) != 0)
            continue;
        int filled = 0, empty = 0;
        for (std::size_t at = 0; (at = run.text.find("█", at)) != std::string::npos; ++at) ++filled;
        for (std::size_t at = 0; (at = run.text.find("░", at)) != std::string::npos; ++at) ++empty;
        EXPECT_GT(filled, 0) << run.text;
        EXPECT_NEAR(filled * 4, filled + empty, 4) << run.text;  // a quarter of the bar
    }
    m.ui.stacking = {m.main};
    for (auto [value, mark] : {std::pair{0, "[ ] "}, {1, "[x] "}}) {
        m.box->value = value;
        all = screenText(layOut(m.ui, ViewState{}, 30, 100));
        EXPECT_NE(all.find(std::string(mark) + m.box->title), std::string::npos) << all;
    }
}

TEST(TerminalLayout, HintLineNamesTheKeysThatWorkNow) {
    Model m;
    Alert warning;
    warning.buttons = {{2, "Cancel", false, true}, {1, "OK", true, false}};
    Alert notice;
    notice.buttons = {{1, "OK", true, false}};
    struct Case {
        Window* front;
        Alert* alert;
        int openMenu;
        const char* language;
        std::vector<std::string> shown, notShown;
    } cases[] = {
        {m.main, nullptr, -1, "en", {"Tab/Shift-Tab", "Enter Unlock", "F10", "Ctrl-Q"}, {"Esc"}},
        {m.erase, nullptr, -1, "en", {"F10", "Ctrl-Q"}, {"Tab", "Enter"}},
        {m.master, nullptr, -1, "en", {"Enter Continue", "Esc Cancel", "Ctrl-Q"}, {}},
        {m.main, &warning, -1, "en", {"Enter OK", "Esc Cancel"}, {"F10", "Ctrl-Q"}},
        {m.main, &notice, -1, "en", {"Enter OK"}, {"Esc", "F10"}},
        {m.main, nullptr, 0, "en", {"Enter Choose", "Esc Close"}, {"Ctrl-Q"}},
        {m.main, nullptr, -1, "de", {"Eingabe Unlock", "F10 Menü", "Strg-Q Beenden"}, {"Ctrl"}},
    };
    for (const Case& c : cases) {
        m.ui.stacking = {c.front};
        m.ui.alert = c.alert;
        InLanguage language(c.language);
        ViewState view;
        view.openMenu = c.openMenu;
        Frame frame = layOut(m.ui, view, 30, 120);
        const std::string& hint = frame.runs.back().text;
        EXPECT_EQ(frame.runs.back().row, 29);
        for (const std::string& text : c.shown)
            EXPECT_NE(hint.find(text), std::string::npos) << text << " in " << hint;
        for (const std::string& text : c.notShown)
            EXPECT_EQ(hint.find(text), std::string::npos) << text << " in " << hint;
    }
}

// At 80 columns the German hint does not fit whole: the keys least needed go first, never the
// way out or Enter's button; the English one fits whole. The open menu names the Ctrl key as
// the hint does, "Strg" in German.
TEST(TerminalLayout, AHintTooWideDropsTheLeastNeededKeysFirst) {
    Model m;
    m.unlock->title = "Entsperren";
    ViewState german;
    std::optional<InLanguage> inGerman(std::in_place, "de");
    std::string hint = layOut(m.ui, german, 24, 80).runs.back().text;
    for (const char* kept : {"Eingabe Entsperren", "F10 Menü", "Strg-Q Beenden"})
        EXPECT_NE(hint.find(kept), std::string::npos) << kept << " in " << hint;
    EXPECT_EQ(hint.find("Tab/Umschalt-Tab"), std::string::npos) << hint;
    EXPECT_LE(plat::terminal::displayWidth(hint), 80) << hint;
    std::string narrow = layOut(m.ui, german, 24, 70).runs.back().text;
    for (const char* kept : {"Eingabe Entsperren", "F10 Menü", "Strg-Q Beenden"})
        EXPECT_NE(narrow.find(kept), std::string::npos) << kept << " in " << narrow;
    EXPECT_EQ(narrow.find("Leertaste"), std::string::npos) << narrow;

    m.unlock->title = "Unlock";
    inGerman.reset();
    std::string english = layOut(m.ui, ViewState{}, 24, 80).runs.back().text;
    EXPECT_NE(english.find("Tab/Shift-Tab Focus"), std::string::npos) << english;
    EXPECT_NE(english.find("Ctrl-Q Quit"), std::string::npos) << english;

    german.openMenu = 0;
    inGerman.emplace("de");
    std::string menu = screenText(layOut(m.ui, german, 24, 80));
    EXPECT_NE(menu.find("Strg-Q"), std::string::npos) << menu;
    EXPECT_EQ(menu.find("Ctrl-Q"), std::string::npos) << menu;
}

// An alert covers the window behind it whole: none of the window's frame shows beside or
// through the alert's, in a roomy terminal as in one just large enough, for the main window and
// for the smaller erase window.
TEST(TerminalLayout, AnAlertCoversTheWindowBehindItFramesAndAll) {
    Model m;
    Alert warning;
    warning.title = "Erase the drive and remove its password?";
    warning.message =
        "Erasing deletes everything on the drive and cannot be undone. Afterwards the drive has "
        "no password. Every drive found is erased: ZANTREL DISK ZT01 (/dev/sdb).";
    warning.buttons = {{2, "Cancel", true, true}, {1, "Erase", false, false}};
    Alert notice;
    notice.title = "The erase has finished.";
    notice.buttons = {{1, "OK", true, false}};
    for (Window* front : {m.main, m.erase})
        for (Alert* alert : {&warning, &notice})
            for (int cols : {80, 100, 70}) {
                m.ui.stacking = {front};
                m.ui.alert = alert;
                Frame frame = layOut(m.ui, ViewState{}, 24, cols);
                ASSERT_FALSE(frame.tooSmall) << cols;
                std::string all = paintedScreen(frame, 24, cols);
                for (const char* line : {"┌", "┐", "└", "┘", "│"})
                    EXPECT_EQ(all.find(line), std::string::npos) << line << " at " << cols << "\n"
                                                                 << all;
                EXPECT_NE(all.find("╔"), std::string::npos) << all;
                EXPECT_NE(all.find(alert->title), std::string::npos) << all;
            }
}

// Whether a run's text is printable ASCII only.
bool isPrintableAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

TEST(TerminalLayout, AnAsciiLocaleGetsStandInsAndOnlyAsciiText) {
    Model m;
    m.field->text.assign("pässwörd");
    m.forgot->title = "Kennwort vergessen…";
    m.main->title = "Laufwerk entsperren ✓";
    Alert alert;
    alert.title = "Laufwerk löschen?";
    alert.buttons = {{2, "Abbrechen", false, true}, {1, "Löschen…", true, false}};
    ViewState view;
    view.charset = "ANSI_X3.4-1968";  // what nl_langinfo(CODESET) names under LANG=C
    InLanguage german("de");
    for (bool withAlert : {false, true}) {
        m.ui.alert = withAlert ? &alert : nullptr;
        Frame frame = layOut(m.ui, view, 24, 80);
        ASSERT_FALSE(frame.tooSmall);
        for (const auto& run : frame.runs) {
            EXPECT_TRUE(isPrintableAscii(run.text)) << run.text;
            EXPECT_LE(run.col + int(run.text.size()), 80) << run.text;
        }
        std::string all = screenText(frame);
        EXPECT_NE(all.find(withAlert ? "<[ L?schen... ]>" : "[ Kennwort vergessen... ]"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("+-"), std::string::npos) << all;
        EXPECT_NE(all.find("-+"), std::string::npos) << all;
        EXPECT_NE(all.find(withAlert ? " | Eingabe L" : " | Eingabe Unlock | F10 Men"),
                  std::string::npos)
            << all;
        if (!withAlert) {
            EXPECT_NE(all.find("\n********  "), std::string::npos) << "a star a character: " << all;
            EXPECT_NE(all.find(" Laufwerk entsperren ? "), std::string::npos) << all;
        }
    }
    // Every box's right edge lines up with its left one: the stand-ins take the cells the
    // lines did.
    m.ui.alert = nullptr;
    Frame frame = layOut(m.ui, view, 24, 80);
    std::vector<int> rights;
    for (const auto& run : frame.runs)
        if (!run.text.empty() && (run.text[0] == '+' || run.text[0] == '|'))
            rights.push_back(run.col + int(run.text.size()));
    ASSERT_FALSE(rights.empty());
    for (int right : rights) EXPECT_EQ(right, rights.front());

    Frame tiny = layOut(m.ui, view, 10, 30);
    ASSERT_TRUE(tiny.tooSmall);
    for (const auto& run : tiny.runs) EXPECT_TRUE(isPrintableAscii(run.text)) << run.text;
    EXPECT_NE(screenText(tiny).find("42"), std::string::npos) << screenText(tiny);

    m.ui.stacking = {m.erase};
    m.bar->maximum = 100;
    m.bar->value = 50;
    std::string erasing = screenText(layOut(m.ui, view, 24, 80));
    EXPECT_NE(erasing.find("[#########"), std::string::npos) << erasing;
    EXPECT_NE(erasing.find("#.........."), std::string::npos) << erasing;
    EXPECT_NE(erasing.find(".]  50%"), std::string::npos) << erasing;
}

TEST(TerminalLayout, ALatin1LocaleKeepsItsLettersAndLosesTheRest) {
    Model m;
    m.forgot->title = "Kennwort vergessen…";
    m.box->title = "Größe 日本";
    ViewState view;
    view.charset = "ISO-8859-1";
    std::string all = screenText(layOut(m.ui, view, 24, 80));
    EXPECT_NE(all.find("[ ] Größe ??"), std::string::npos) << all;
    EXPECT_NE(all.find("[ Kennwort vergessen... ]"), std::string::npos) << all;
    EXPECT_EQ(all.find("┌"), std::string::npos) << all;
    EXPECT_EQ(all.find("…"), std::string::npos) << all;
    EXPECT_EQ(all.find("·"), std::string::npos) << all;
}

TEST(TerminalLayout, AUtf8LocaleDrawsLinesBulletsAndBlocks) {
    Model m;
    m.field->text.assign("abc");
    for (const char* charset : {"UTF-8", "utf8"}) {
        ViewState view;
        view.charset = charset;
        std::string all = screenText(layOut(m.ui, view, 24, 80));
        for (const char* mark : {"┌", "┘", "│", "•••", "Forgot Password…", " · "})
            EXPECT_NE(all.find(mark), std::string::npos) << charset << " " << mark << "\n" << all;
    }
}

// ---- Keys and clicks ------------------------------------------------------------------------

Key key(Key::Kind kind, char32_t character = 0) {
    Key k;
    k.kind = kind;
    k.character = character;
    return k;
}

Reaction press(Interaction& interaction, const plat::Ui& ui, Key k) {
    Frame frame = layOut(ui, interaction.view(ui), 30, 100);
    return interaction.onKey(ui, k, frame);
}

TEST(TerminalKeys, TypingAndBackspaceSendTheFieldsWholeNewText) {
    Model m;
    Interaction in;
    in.focusMoved(*m.field);
    m.field->text.assign("ab");
    Reaction typed = press(in, m.ui, key(Key::Kind::Character, U'ü'));
    ASSERT_TRUE(typed.input);
    EXPECT_EQ(typed.input->kind, UserInput::Kind::SetText);
    EXPECT_EQ(typed.input->controlId, 128);
    EXPECT_EQ(typed.input->text.view(), "abü");
    m.field->text.assign("abü");
    Reaction space = press(in, m.ui, key(Key::Kind::Character, U' '));
    ASSERT_TRUE(space.input);
    EXPECT_EQ(space.input->text.view(), "abü ");
    Reaction erased = press(in, m.ui, key(Key::Kind::Backspace));
    ASSERT_TRUE(erased.input);
    EXPECT_EQ(erased.input->text.view(), "ab");
    m.field->text.clear();
    Reaction nothing = press(in, m.ui, key(Key::Kind::Backspace));
    EXPECT_FALSE(nothing.input);
    EXPECT_TRUE(nothing.bell);
}

TEST(TerminalKeys, TabCyclesTheFocusAndSpaceWorksTheFocusedControl) {
    Model m;
    Interaction in;
    in.focusMoved(*m.field);
    // Tab: checkbox, Forgot Password, Unlock, back to the field; Shift-Tab goes back.
    const Control* order[] = {m.box, m.forgot, m.unlock, m.field};
    for (const Control* expected : order) {
        press(in, m.ui, key(Key::Kind::Tab));
        EXPECT_EQ(in.view(m.ui).focus, expected) << expected->title;
    }
    press(in, m.ui, key(Key::Kind::BackTab));
    EXPECT_EQ(in.view(m.ui).focus, m.unlock);

    struct Case {
        const Control* focus;
        SInt32 value;
        UserInput::Kind kind;
        SInt32 sentValue;
        FourCharCode command;
    } cases[] = {{m.box, 0, UserInput::Kind::SetValue, 1, 0},
                 {m.box, 1, UserInput::Kind::SetValue, 0, 0},
                 {m.box, 2, UserInput::Kind::SetValue, 0, 0},
                 {m.forgot, 0, UserInput::Kind::Command, 0, kForgot},
                 {m.unlock, 0, UserInput::Kind::Command, 0, kHICommandOK}};
    for (const Case& c : cases) {
        in.focusMoved(*c.focus);
        m.box->value = c.value;
        Reaction r = press(in, m.ui, key(Key::Kind::Character, U' '));
        ASSERT_TRUE(r.input) << c.focus->title;
        EXPECT_EQ(r.input->kind, c.kind) << c.focus->title;
        EXPECT_EQ(r.input->value, c.sentValue) << c.focus->title;
        EXPECT_EQ(r.input->command, c.command) << c.focus->title;
        if (c.kind == UserInput::Kind::SetValue) {
            EXPECT_EQ(r.input->controlId, 129);
        }
    }
}

TEST(TerminalKeys, EnterPressesTheDefaultButtonWhereverTheFocusIs) {
    Model m;
    Interaction in;
    for (const Control* focus : {m.field, m.box, m.forgot}) {
        in.focusMoved(*focus);
        Reaction r = press(in, m.ui, key(Key::Kind::Enter));
        ASSERT_TRUE(r.input);
        EXPECT_EQ(r.input->kind, UserInput::Kind::Command);
        EXPECT_EQ(r.input->command, kHICommandOK) << focus->title;
    }
    m.ui.stacking = {m.erase};  // no default button: Enter does nothing
    EXPECT_FALSE(press(in, m.ui, key(Key::Kind::Enter)).input);
}

TEST(TerminalKeys, EscPressesTheWindowsCancelButtonWhereItHasOne) {
    Model m;
    Interaction in;
    EXPECT_FALSE(press(in, m.ui, key(Key::Kind::Escape)).input);  // the main window has none
    m.ui.stacking = {m.master};
    Reaction r = press(in, m.ui, key(Key::Kind::Escape));
    ASSERT_TRUE(r.input);
    EXPECT_EQ(r.input->kind, UserInput::Kind::Command);
    EXPECT_EQ(r.input->command, kHICommandCancel);
}

TEST(TerminalKeys, AlertAnswersEnterEscSpaceAndRefusesEverythingElse) {
    Model m;
    Interaction in;
    Alert warning;
    warning.buttons = {{2, "Cancel", false, true}, {1, "OK", true, false}};
    Alert notice;
    notice.buttons = {{1, "OK", true, false}};
    struct Case {
        Alert* alert;
        std::vector<Key> keys;
        DialogItemIndex item;  // 0: nothing dismissed, the bell rings
    } cases[] = {{&warning, {key(Key::Kind::Enter)}, 1},
                 {&warning, {key(Key::Kind::Escape)}, 2},
                 {&warning, {key(Key::Kind::Character, U' ')}, 1},
                 {&warning, {key(Key::Kind::Tab), key(Key::Kind::Character, U' ')}, 2},
                 {&warning, {key(Key::Kind::BackTab), key(Key::Kind::Enter)}, 1},
                 {&notice, {key(Key::Kind::Enter)}, 1},
                 {&notice, {key(Key::Kind::Escape)}, 0},
                 {&notice, {key(Key::Kind::Character, U'a')}, 0},
                 {&notice, {key(Key::Kind::Quit)}, 0},
                 {&notice, {key(Key::Kind::MenuBar)}, 0}};
    for (const Case& c : cases) {
        m.ui.alert = c.alert;
        in.alertShown(*c.alert);
        Reaction r;
        for (const Key& k : c.keys) r = press(in, m.ui, k);
        if (c.item == 0) {
            EXPECT_FALSE(r.input);
            EXPECT_TRUE(r.bell);
            continue;
        }
        ASSERT_TRUE(r.input);
        EXPECT_EQ(r.input->kind, UserInput::Kind::DismissAlert);
        EXPECT_EQ(r.input->item, c.item);
    }
}

TEST(TerminalKeys, MenuBarAndCtrlQSendTheirCommands) {
    Model m;
    Interaction in;
    struct Case {
        std::vector<Key> keys;
        FourCharCode command;  // 0: none
    } cases[] = {
        {{key(Key::Kind::Quit)}, kHICommandQuit},
        {{key(Key::Kind::MenuBar), key(Key::Kind::Enter)}, kForgot},
        {{key(Key::Kind::MenuBar), key(Key::Kind::Down), key(Key::Kind::Enter)}, kHICommandQuit},
        {{key(Key::Kind::MenuBar), key(Key::Kind::Up), key(Key::Kind::Enter)}, kHICommandQuit},
        {{key(Key::Kind::MenuBar), key(Key::Kind::Escape), key(Key::Kind::Enter)}, kHICommandOK},
        {{key(Key::Kind::MenuBar), key(Key::Kind::Down), key(Key::Kind::MenuBar)}, 0}};
    for (const Case& c : cases) {
        Reaction r;
        for (const Key& k : c.keys) r = press(in, m.ui, k);
        EXPECT_EQ(in.view(m.ui).openMenu, -1);
        if (c.command == 0) {
            EXPECT_FALSE(r.input);
            continue;
        }
        ASSERT_TRUE(r.input);
        EXPECT_EQ(r.input->kind, UserInput::Kind::Command);
        EXPECT_EQ(r.input->command, c.command);
    }
}

TEST(TerminalKeys, APasteGoesIntoTheFocusedFieldAndNowhereElse) {
    Model m;
    Interaction in;
    Alert notice;
    notice.buttons = {{1, "OK", true, false}};
    m.field->text.assign("se");
    struct Case {
        const char* name;
        const Control* focus;
        plat::Alert* alert;
        bool menuOpen;
        bool typed;
    } cases[] = {{"field", m.field, nullptr, false, true},
                 {"checkbox", m.box, nullptr, false, false},
                 {"button", m.unlock, nullptr, false, false},
                 {"alert", m.field, &notice, false, false},
                 {"menu", m.field, nullptr, true, false}};
    for (const Case& c : cases) {
        m.ui.alert = c.alert;
        in.focusMoved(*c.focus);
        if (c.menuOpen)
            press(in, m.ui, key(Key::Kind::MenuBar));
        Reaction r = press(in, m.ui, key(Key::Kind::Pasted, U'ç'));
        EXPECT_FALSE(r.bell) << c.name;
        EXPECT_EQ(bool(r.input), c.typed) << c.name;
        if (c.typed) {
            EXPECT_EQ(r.input->kind, UserInput::Kind::SetText);
            EXPECT_EQ(r.input->controlId, 128);
            EXPECT_EQ(r.input->text.view(), "seç");
        }
        if (c.menuOpen)
            press(in, m.ui, key(Key::Kind::Escape));
    }
}

TEST(TerminalKeys, OnATooSmallScreenOnlyCtrlQWorks) {
    Model m;
    Interaction in;
    in.focusMoved(*m.field);
    Frame tiny = layOut(m.ui, in.view(m.ui), 10, 30);
    ASSERT_TRUE(tiny.tooSmall);
    Key click = key(Key::Kind::Click);
    click.row = 5;
    click.col = 15;
    for (Key k :
         {key(Key::Kind::Character, U'a'), key(Key::Kind::Pasted, U'a'), key(Key::Kind::Enter),
          key(Key::Kind::Tab), key(Key::Kind::Character, U' '), key(Key::Kind::Backspace),
          key(Key::Kind::MenuBar), key(Key::Kind::Escape), click}) {
        Reaction r = in.onKey(m.ui, k, tiny);
        EXPECT_FALSE(r.input) << int(k.kind);
        EXPECT_FALSE(r.bell) << int(k.kind);
        EXPECT_EQ(in.view(m.ui).focus, m.field) << int(k.kind);
        EXPECT_EQ(in.view(m.ui).openMenu, -1) << int(k.kind);
    }
    Reaction quit = in.onKey(m.ui, key(Key::Kind::Quit), tiny);
    ASSERT_TRUE(quit.input);
    EXPECT_EQ(quit.input->command, kHICommandQuit);
}

// A window taller than the screen (the drives window with many drives) keeps its button and a
// part of its longest text in sight; Up and Down scroll that text a line at a time, within its
// length, and another front window starts from the top again.
TEST(TerminalKeys, UpAndDownScrollAWindowTallerThanTheScreen) {
    Model m;
    Window* drives = m.addWindow("Drives", "Drives");
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += (i > 1 ? "\n" : "") + std::string(i < 10 ? "line 0" : "line ") + std::to_string(i);
    m.add(*drives, ControlKind::StaticText, 501, "").text.assign(text);
    Control& close = m.add(*drives, ControlKind::PushButton, 0, "Close");
    close.command = kHICommandCancel;
    close.isDefault = close.isCancel = true;
    m.ui.stacking = {drives};

    auto shows = [](const Frame& frame, int first, int last) {
        std::string all = screenText(frame);
        for (int i = 1; i <= 30; ++i) {
            char line[16];
            std::snprintf(line, sizeof line, "line %02d", i);
            bool expected = i >= first && i <= last;
            if ((all.find(line) != std::string::npos) != expected)
                return ::testing::AssertionFailure()
                       << line << (expected ? " missing" : " shown") << "\n"
                       << all;
        }
        if (all.find("<[ Close ]>") == std::string::npos)
            return ::testing::AssertionFailure() << "no button\n" << all;
        return ::testing::AssertionSuccess();
    };

    // 30 lines, a blank line and the button: 32 content lines, 14 more than 24 rows hold.
    Interaction in;
    Frame top = layOut(m.ui, in.view(m.ui), 24, 80);
    ASSERT_FALSE(top.tooSmall);
    EXPECT_EQ(top.scrollLimit, 14);
    EXPECT_TRUE(shows(top, 1, 16));
    EXPECT_NE(screenText(top).find("↑/↓ Scroll"), std::string::npos) << screenText(top);
    for (const auto& run : top.runs) EXPECT_LT(run.row, 24);

    Frame shown = top;
    for (int i = 0; i < 3; ++i) {
        Reaction r = in.onKey(m.ui, key(Key::Kind::Down), shown);
        EXPECT_FALSE(r.input);
        EXPECT_FALSE(r.bell);
        shown = layOut(m.ui, in.view(m.ui), 24, 80);
    }
    EXPECT_TRUE(shows(shown, 4, 19));
    for (int i = 0; i < 20; ++i) in.onKey(m.ui, key(Key::Kind::Down), shown);
    EXPECT_EQ(in.view(m.ui).textScroll, 14);
    EXPECT_TRUE(shows(layOut(m.ui, in.view(m.ui), 24, 80), 15, 30));
    in.onKey(m.ui, key(Key::Kind::Up), shown);
    EXPECT_EQ(in.view(m.ui).textScroll, 13);
    // Enter and Esc still press Close.
    Reaction enter = in.onKey(m.ui, key(Key::Kind::Enter), shown);
    ASSERT_TRUE(enter.input);
    EXPECT_EQ(enter.input->command, kHICommandCancel);

    // A screen tall enough shows it all, with nothing to scroll; the kept scroll does not hide
    // a line.
    Frame tall = layOut(m.ui, in.view(m.ui), 60, 80);
    EXPECT_EQ(tall.scrollLimit, 0);
    EXPECT_TRUE(shows(tall, 1, 30));
    EXPECT_EQ(screenText(tall).find("Scroll"), std::string::npos);

    // Another front window, then this one again: from the top.
    m.ui.stacking = {m.main};
    in.view(m.ui);
    m.ui.stacking = {drives};
    EXPECT_EQ(in.view(m.ui).textScroll, 0);
    EXPECT_TRUE(shows(layOut(m.ui, in.view(m.ui), 24, 80), 1, 16));

    // Where not even a line of the text would fit, the screen is too small as before.
    EXPECT_TRUE(layOut(m.ui, in.view(m.ui), 7, 80).tooSmall);
}

TEST(TerminalKeys, FocusReportsActivateAndDeactivate) {
    Model m;
    Interaction in;
    Reaction front = press(in, m.ui, key(Key::Kind::FocusIn));
    Reaction behind = press(in, m.ui, key(Key::Kind::FocusOut));
    ASSERT_TRUE(front.input && behind.input);
    EXPECT_EQ(front.input->kind, UserInput::Kind::Activate);
    EXPECT_EQ(behind.input->kind, UserInput::Kind::Deactivate);
}

// A click in the middle of the first region of that kind (and control, when given).
Key clickOn(const Frame& frame, HitRegion::Kind kind, const Control* control = nullptr,
            int menuItem = -1) {
    for (const HitRegion& region : frame.regions)
        if (region.kind == kind && (!control || region.control == control) &&
            (menuItem < 0 || region.menuItem == menuItem)) {
            Key k = key(Key::Kind::Click);
            k.row = region.row;
            k.col = region.col + region.width / 2;
            return k;
        }
    ADD_FAILURE() << "no such region";
    return key(Key::Kind::Click);
}

TEST(TerminalClicks, ClicksPressButtonsTickTheCheckboxAndOpenMenus) {
    Model m;
    Interaction in;
    Frame frame = layOut(m.ui, in.view(m.ui), 30, 100);

    Reaction forgot = in.onKey(m.ui, clickOn(frame, HitRegion::Kind::Button, m.forgot), frame);
    ASSERT_TRUE(forgot.input);
    EXPECT_EQ(forgot.input->command, kForgot);

    Reaction tick = in.onKey(m.ui, clickOn(frame, HitRegion::Kind::Checkbox, m.box), frame);
    ASSERT_TRUE(tick.input);
    EXPECT_EQ(tick.input->kind, UserInput::Kind::SetValue);
    EXPECT_EQ(tick.input->value, 1);

    EXPECT_FALSE(in.onKey(m.ui, clickOn(frame, HitRegion::Kind::MenuTitle), frame).input);
    EXPECT_EQ(in.view(m.ui).openMenu, 0);
    frame = layOut(m.ui, in.view(m.ui), 30, 100);
    Reaction quit = in.onKey(m.ui, clickOn(frame, HitRegion::Kind::MenuItem, nullptr, 1), frame);
    ASSERT_TRUE(quit.input);
    EXPECT_EQ(quit.input->command, kHICommandQuit);

    Key nowhere = key(Key::Kind::Click);
    nowhere.row = 29;
    nowhere.col = 99;
    EXPECT_FALSE(in.onKey(m.ui, nowhere, frame).input);
}

TEST(TerminalClicks, UnderAnAlertOnlyItsButtonsAnswer) {
    Model m;
    Interaction in;
    Alert alert;
    alert.buttons = {{2, "Cancel", false, true}, {1, "OK", true, false}};
    m.ui.alert = &alert;
    Frame frame = layOut(m.ui, in.view(m.ui), 30, 100);
    for (const HitRegion& region : frame.regions)
        EXPECT_TRUE(region.kind == HitRegion::Kind::AlertButton ||
                    region.kind == HitRegion::Kind::MenuTitle);
    Reaction cancel = in.onKey(m.ui, clickOn(frame, HitRegion::Kind::AlertButton), frame);
    ASSERT_TRUE(cancel.input);
    EXPECT_EQ(cancel.input->kind, UserInput::Kind::DismissAlert);
    EXPECT_EQ(cancel.input->item, 2);
    Reaction menu = in.onKey(m.ui, clickOn(frame, HitRegion::Kind::MenuTitle), frame);
    EXPECT_TRUE(menu.bell);
    EXPECT_EQ(in.view(m.ui).openMenu, -1);
}

}  // namespace
