// Interface files: the shipped file loads as the program expects, broken files are reported
// with their line and problem, and missing objects give their statuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "Carbon.h"
#include "corefoundation/strings_table.h"
#include "corefoundation/text_file.h"
#include "quiet_front_end.h"
#include "toolbox/nib_file.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file into a string through its stream buffer. Binary mode keeps line endings and
// a leading byte-order mark as they are, so the parser sees exactly the bytes on disk. A file that
// cannot be opened yields an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, so a test can drop a file anywhere under the bundle. The
// temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line opens it.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A copy of the shipped bundle, in place before the first lookup; tests add files to it.
struct TestBundle {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer,
    // which is why it lives in a std::string. The whole resources tree is copied so that tests
    // writing extra interface files never touch the source tree. setenv with overwrite 1 points
    // every later bundle lookup at the copy.
    TestBundle() {
        std::string pattern = (fs::temp_directory_path() / "zt-interface-XXXXXX").string();
        path = mkdtemp(pattern.data());
        fs::copy(fs::path(ZT_SOURCE_DIR) / "resources", path, fs::copy_options::recursive);
        setenv("ZANTREL_BUNDLE", path.c_str(), 1);
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor that runs
    // during static destruction.
    ~TestBundle() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};
// As a namespace-scope object it is built before any test runs and removed after all have
// finished. Every test shares this one copy, so files written by one test stay in place for later
// tests.
const TestBundle bundle;

// Counts the menu bars the front-end is given; shows nothing else.
class MenuBarCounter : public plat::testing::QuietFrontEnd {
  public:
    // Grows by one on each menuBarSet call and is never reset. Tests therefore compare against a
    // value read earlier rather than against an absolute count.
    int menuBars = 0;
    void menuBarSet(const plat::MenuBar&) override { ++menuBars; }
};

// The static's initializer runs once, on the first call, and installs the counter as the front
// end. The object is never deleted, so it stays installed for the rest of the process. Any test
// that counts menu bars must call this before the call it measures.
MenuBarCounter& counter() {
    static MenuBarCounter* frontEnd = [] {
        auto* created = new MenuBarCounter;
        plat::installFrontEnd(created);
        return created;
    }();
    return *frontEnd;
}

// Opens an interface file of the test bundle and closes it at the end of the scope.
struct OpenFile {
    // nib starts as nullptr through its member initializer before this body runs. If the open
    // fails, it stays null unless CreateNibReference writes it; the broken-file test expects it to
    // stay null.
    explicit OpenFile(CFStringRef name) { status = CreateNibReference(name, &nib); }
    // Disposes the reference only when one was obtained, so a failed open needs no cleanup.
    ~OpenFile() {
        if (nib)
            DisposeNibReference(nib);
    }
    OSStatus status;
    IBNibRef nib = nullptr;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
// window stays nullptr, and callers assert on the returned pointer before they use it.
plat::Window* createWindow(IBNibRef nib, CFStringRef name) {
    WindowRef window = nullptr;
    EXPECT_EQ(CreateWindowFromNib(nib, name, &window), noErr);
    return plat::toWindow(window);
}

// ---- The shipped interface file -----------------------------------------------------------

TEST(ShippedInterface, GivesTheMenuBarAndTheWindowsTheProgramUses) {
    // Reading the count first also installs the counting front end on the first call. The later
    // check against menuBarsBefore + 1 then holds however many menu bars earlier tests have set.
    int menuBarsBefore = counter().menuBars;
    OpenFile file(CFSTR("main"));
    ASSERT_EQ(file.status, noErr);

    ASSERT_EQ(SetMenuBarFromNib(file.nib, CFSTR("MenuBar")), noErr);
    EXPECT_EQ(counter().menuBars, menuBarsBefore + 1);
    // The menu bar the UI now holds. Its single menu is checked item by item, in the order the
    // file gives them.
    const plat::MenuBar& menuBar = *plat::ui().menuBar;
    ASSERT_EQ(menuBar.menus.size(), 1u);
    EXPECT_EQ(menuBar.menus[0].title, "Zantrel Unlock");
    ASSERT_EQ(menuBar.menus[0].items.size(), 5u);
    const plat::MenuItem& erase = menuBar.menus[0].items[0];
    const plat::MenuItem& setPassword = menuBar.menus[0].items[1];
    const plat::MenuItem& masterUnlock = menuBar.menus[0].items[2];
    const plat::MenuItem& drives = menuBar.menus[0].items[3];
    const plat::MenuItem& quit = menuBar.menus[0].items[4];
    EXPECT_EQ(erase.title, "Erase Drive…");
    EXPECT_EQ(erase.command, FOUR_CHAR_CODE("fgot"));
    EXPECT_EQ(setPassword.title, "Set Password…");
    EXPECT_EQ(setPassword.command, FOUR_CHAR_CODE("setp"));
    EXPECT_EQ(masterUnlock.title, "Unlock with Master Password…");
    EXPECT_EQ(masterUnlock.command, FOUR_CHAR_CODE("mulk"));
    EXPECT_EQ(drives.title, "Drives…");
    EXPECT_EQ(drives.command, FOUR_CHAR_CODE("drvs"));
    EXPECT_EQ(quit.title, "Quit");
    EXPECT_EQ(quit.command, kHICommandQuit);
    EXPECT_EQ(quit.shortcut, "Ctrl-Q");

    // Both windows are created but never shown. The loop below checks that creating a window from
    // the file leaves it invisible and out of the stacking order.
    plat::Window* main = createWindow(file.nib, CFSTR("MainWindow"));
    plat::Window* erasing = createWindow(file.nib, CFSTR("SecureErase"));
    ASSERT_TRUE(main && erasing);
    EXPECT_EQ(main->title, "Unlock Drive");
    EXPECT_EQ(erasing->title, "Erasing Drive");
    for (plat::Window* window : {main, erasing}) {
        EXPECT_FALSE(window->visible);
        EXPECT_EQ(std::count(plat::ui().stacking.begin(), plat::ui().stacking.end(), window), 0);
    }

    // The controls are looked up by the ids the shipped file gives them. A changed id in the file
    // makes findControl return null and stops the test at the ASSERT.
    plat::Control* password = plat::findControl(*main, 128);
    plat::Control* removeBox = plat::findControl(*main, 129);
    ASSERT_TRUE(password && removeBox);
    EXPECT_EQ(password->kind, plat::ControlKind::PasswordText);
    EXPECT_EQ(password->title, "Password:");
    EXPECT_EQ(removeBox->kind, plat::ControlKind::Checkbox);
    EXPECT_EQ(removeBox->title, "Remove the password from the drive");
    // Push buttons are found by kind, not by id. The one carrying kHICommandOK must be the default
    // Unlock button, and any other must carry the fgot code. The count of 2 rules out extra
    // buttons.
    int buttons = 0;
    for (const auto& control : main->controls) {
        if (control->kind != plat::ControlKind::PushButton)
            continue;
        ++buttons;
        if (control->command == kHICommandOK) {
            EXPECT_EQ(control->title, "Unlock");
            EXPECT_TRUE(control->isDefault);
        } else {
            EXPECT_EQ(control->command, FOUR_CHAR_CODE("fgot"));
            EXPECT_EQ(control->title, "Forgot Password…");
        }
    }
    EXPECT_EQ(buttons, 2);

    // Ids 201 and 202 belong to the erase window's estimate text and progress bar.
    plat::Control* estimated = plat::findControl(*erasing, 201);
    plat::Control* progress = plat::findControl(*erasing, 202);
    ASSERT_TRUE(estimated && progress);
    EXPECT_EQ(estimated->kind, plat::ControlKind::StaticText);
    EXPECT_EQ(progress->kind, plat::ControlKind::ProgressBar);
    EXPECT_EQ(progress->minimum, 0);

    // The drives window: its text, and Close, both the default and the cancel button.
    plat::Window* drivesWindow = createWindow(file.nib, CFSTR("Drives"));
    ASSERT_TRUE(drivesWindow);
    EXPECT_EQ(drivesWindow->title, "Drives");
    // Exactly two controls are allowed. The text is found by id, but Close is taken by position,
    // so the order of the two lines in the file matters.
    ASSERT_EQ(drivesWindow->controls.size(), 2u);
    plat::Control* text = plat::findControl(*drivesWindow, 501);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->kind, plat::ControlKind::StaticText);
    const plat::Control& close = *drivesWindow->controls[1];
    EXPECT_EQ(close.kind, plat::ControlKind::PushButton);
    EXPECT_EQ(close.title, "Close");
    EXPECT_EQ(close.command, kHICommandCancel);
    EXPECT_TRUE(close.isDefault);
    EXPECT_TRUE(close.isCancel);
}

// An interface file's text parsed: the file, or the line and the problem it was refused with.
struct ParsedFile {
    // Set only when parsing succeeds. line and problem are filled only when parsing fails.
    std::optional<plat::nib::InterfaceFile> file;
    int line = 0;
    std::string problem;
};

// Turns the parser's exception into a value, so each test can assert either outcome. Only
// plat::FileProblem is caught; any other exception leaves the function and fails the test.
ParsedFile parseFile(std::string_view text) {
    try {
        return {plat::nib::parseInterfaceFile(text), 0, {}};
    } catch (const plat::FileProblem& p) {
        return {std::nullopt, p.line, p.problem};
    }
}

// Every key the shipped file uses has a text in every shipped language.
TEST(ShippedInterface, EveryKeyHasATextInEveryLanguage) {
    // Reads from the bundle copy, which holds the same text as the shipped resources.
    ParsedFile parsed = parseFile(readFile(bundle.path / "main.interface"));
    ASSERT_TRUE(parsed.file);
    const auto& file = *parsed.file;
    // Pointers into file, valid while file lives. Every title, shortcut and text is collected
    // whether or not it is a key; literal texts are skipped later by the isKey check.
    std::vector<const plat::nib::Text*> texts;
    for (const auto& menuBar : file.menuBars)
        for (const auto& menu : menuBar.menus) {
            texts.push_back(&menu.title);
            for (const auto& item : menu.items)
                texts.insert(texts.end(), {&item.title, &item.shortcut});
        }
    for (const auto& window : file.windows) {
        texts.push_back(&window.title);
        for (const auto& control : window.controls)
            texts.insert(texts.end(), {&control.title, &control.text});
    }
    // Each language's table is read from <language>.lproj/Localizable.strings in the bundle.
    for (const char* language : {"en", "de"}) {
        std::optional<plat::StringsTable> table;
        // A parse problem leaves table empty. The ASSERT then reports which language failed
        // instead of letting the exception escape.
        try {
            table = plat::parseStringsTable(
                readFile(bundle.path / (std::string(language) + ".lproj/Localizable.strings")));
        } catch (const plat::FileProblem&) {
        }
        ASSERT_TRUE(table) << language;
        for (const plat::nib::Text* text : texts) {
            if (!text->isKey)
                continue;
            // A count of 1 means the key is present in that language's table. The failure message
            // names the language and the key.
            EXPECT_EQ(table->count(text->value), 1u) << language << ": " << text->value;
        }
    }
}

// ---- Parsing -------------------------------------------------------------------------------

TEST(InterfaceParsing, ReadsTextsCodesNumbersAndDefaults) {
    ParsedFile parsed = parseFile(
        "\xEF\xBB\xBF# comment\n"
        "window W title \"Say \\\"hi\\\"\\\\\\nnow\"   # trailing comment\n"
        "  static-text\n"
        "  edit-text id -7 title @Label text \"typed\"\n"
        "  checkbox title \"Box\" value 2\n"
        "  button title \"Go\" command 'ok  ' cancel id 2147483647\n"
        "  progress-bar min -5 max 5\n"
        "end\n");
    ASSERT_TRUE(parsed.file) << parsed.problem;
    const auto& window = parsed.file->windows.at(0);
    EXPECT_EQ(window.title.value, "Say \"hi\"\\\nnow");
    EXPECT_FALSE(window.title.isKey);
    // Defaults are checked here. A control without id has hasId false. A checkbox without max gets
    // maximum 2, so value 2 is accepted. A progress bar without value starts at its minimum, -5. A
    // button marked cancel is not made the default. 2147483647, the largest 32-bit int, is
    // accepted as an id.
    ASSERT_EQ(window.controls.size(), 5u);
    const auto &label = window.controls[0], &edit = window.controls[1], &box = window.controls[2],
               &button = window.controls[3], &bar = window.controls[4];
    EXPECT_FALSE(label.hasId);
    EXPECT_TRUE(edit.hasId);
    EXPECT_EQ(edit.id, -7);
    EXPECT_TRUE(edit.title.isKey);
    EXPECT_EQ(edit.title.value, "Label");
    EXPECT_EQ(edit.text.value, "typed");
    EXPECT_EQ(box.value, 2);
    EXPECT_EQ(box.maximum, 2);
    EXPECT_EQ(button.command, kHICommandOK);
    EXPECT_TRUE(button.isCancel);
    EXPECT_FALSE(button.isDefault);
    EXPECT_EQ(button.id, 2147483647);
    EXPECT_EQ(bar.minimum, -5);
    EXPECT_EQ(bar.maximum, 5);
    EXPECT_EQ(bar.value, -5);
}

// One refused file: the name becomes the test's suffix, line must match exactly, and problem need
// only occur somewhere in the message.
struct BrokenFile {
    const char* name;
    std::string text;
    int line;
    std::string problem;  // a part of the message
};

// GoogleTest prints a failing parameter through this operator. Printing just the name keeps the
// report short, instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const BrokenFile& c) {
    return out << c.name;
}

class BrokenInterfaceFiles : public ::testing::TestWithParam<BrokenFile> {};

// The line must match exactly, while the problem is matched as a substring with find. Each failure
// prints the full message the parser gave.
TEST_P(BrokenInterfaceFiles, NameTheLineAndTheProblem) {
    ParsedFile problem = parseFile(GetParam().text);
    ASSERT_FALSE(problem.file);
    EXPECT_EQ(problem.line, GetParam().line) << problem.problem;
    EXPECT_NE(problem.problem.find(GetParam().problem), std::string::npos) << problem.problem;
}

const std::string kOpen = "window W title \"T\"\n";  // line 1
INSTANTIATE_TEST_SUITE_P(
    Lines, BrokenInterfaceFiles,
    ::testing::Values(
        BrokenFile{"UnknownKeyword", "\nwidnow W title \"T\"\n", 2, "unknown keyword 'widnow'"},
        BrokenFile{"LineStartsWithAText", "\"T\"\n", 1, "starts with a keyword"},
        BrokenFile{"ControlOutsideAWindow", "button title \"B\"\n", 1,
                   "'button' belongs inside a window"},
        BrokenFile{"MenuOutsideAMenuBar", kOpen + "menu title \"M\"\n", 2,
                   "'menu' belongs inside a menubar"},
        BrokenFile{"ItemBeforeAnyMenu", "menubar M\nitem title \"I\"\nend\n", 2,
                   "comes after the 'menu'"},
        BrokenFile{"WindowNotClosed", "\n" + kOpen + "static-text\n", 2,
                   "the window 'W' is not closed with 'end'"},
        BrokenFile{"EndWithoutObject", "end\n", 1, "'end' without an open"},
        BrokenFile{"EndWithMore", kOpen + "end W\n", 2, "'end' stands alone"},
        BrokenFile{"WindowInsideAWindow", kOpen + "window V title \"T\"\n", 2,
                   "inside the window 'W' of line 1"},
        BrokenFile{"NameUsedTwice", kOpen + "end\nmenubar W\nend\n", 3,
                   "'W' is used again (first on line 1)"},
        BrokenFile{"NameWithOtherCharacters", "window Main-Window title \"T\"\n", 1,
                   "has characters other than"},
        BrokenFile{"WindowWithoutName", "window\n", 1, "'window' needs a name"},
        BrokenFile{"WindowWithoutTitle", "window W\n", 1, "'window' needs 'title'"},
        BrokenFile{"ButtonWithoutTitle", kOpen + "button command 'ok  '\n", 2,
                   "'button' needs 'title'"},
        BrokenFile{"IdUsedTwice", kOpen + "static-text id 5\n\nstatic-text id 5\n", 4,
                   "the id 5 is used again in this window (first on line 2)"},
        BrokenFile{"CodeOfThreeCharacters", kOpen + "button title \"B\" command 'ok '\n", 2,
                   "four ASCII characters in single quotes"},
        BrokenFile{"CodeNotAscii", kOpen + "button title \"B\" command 'ök '\n", 2,
                   "four ASCII characters"},
        BrokenFile{"BackslashEndsTheLine", kOpen + "static-text text \"a\\\n", 2, "not closed"},
        BrokenFile{"CommandWithoutCode", kOpen + "button title \"B\" command ok\n", 2,
                   "'command' needs a code"},
        BrokenFile{"TextNotClosed", kOpen + "static-text text \"open\n", 2, "not closed"},
        BrokenFile{"UnknownEscape", kOpen + "static-text text \"a\\tb\"\n", 2,
                   "unknown escape \\t"},
        BrokenFile{"BadKey", kOpen + "static-text text @\n", 2, "a key after '@'"},
        BrokenFile{"PropertyOfAnotherKind", kOpen + "checkbox title \"C\" command 'ok  '\n", 2,
                   "'command' is not a property of 'checkbox'"},
        BrokenFile{"UnknownProperty", kOpen + "button title \"B\" colour red\n", 2,
                   "expected a property of 'button', found 'colour'"},
        BrokenFile{"PropertyTwice", kOpen + "button title \"B\" title \"C\"\n", 2,
                   "'title' is given twice"},
        BrokenFile{"TitleWithoutText", kOpen + "button title Go\n", 2,
                   "'title' needs a text in double quotes or an @Key"},
        BrokenFile{"IdNotANumber", kOpen + "static-text id 12a\n", 2,
                   "'id' needs a whole number, found '12a'"},
        BrokenFile{"IdOutOfRange", kOpen + "static-text id 2147483648\n", 2,
                   "out of the 32-bit range"},
        BrokenFile{"TwoDefaultButtons",
                   kOpen + "button title \"A\" default\nbutton title \"B\" default\n", 3,
                   "one default button (the first is on line 2)"},
        BrokenFile{"MinAboveMax", kOpen + "progress-bar min 10 max 5\n", 2,
                   "'min' 10 is above 'max' 5"},
        BrokenFile{"ValueOutsideTheRange", kOpen + "checkbox title \"C\" value 3\n", 2,
                   "'value' 3 is outside 0..2"},
        BrokenFile{"NotUtf8", kOpen + "static-text text \"caf\xE9\"\n", 2, "not UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Opening files and finding objects ----------------------------------------------------

TEST(CreateNibReference, ReportsABrokenFileWithItsPathLineAndProblem) {
    // Writes an item that comes before any menu, then opens the file by name. The parser's message
    // goes to stderr as path:line: problem, so stderr is captured around the open. A broken file
    // gives coreFoundationUnknownErr rather than a not-found status.
    write(bundle.path / "broken.interface", "menubar M\n  item title \"I\"\nend\n");
    ::testing::internal::CaptureStderr();
    OpenFile file(CFSTR("broken"));
    std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(file.status, coreFoundationUnknownErr);
    EXPECT_EQ(file.nib, nullptr);
    EXPECT_NE(warnings.find((bundle.path / "broken.interface").string() +
                            ":2: 'item' comes after the 'menu'"),
              std::string::npos)
        << warnings;
}

// Each name is looked up as an interface file in the bundle. A name with no file, a path that
// climbs out of the bundle and the name of a language folder all give
// kIBCarbonRuntimeCantFindNibFile. stderr is captured and thrown away so any output from these
// lookups stays out of the test log.
TEST(CreateNibReference, MissingFilesAndBadArguments) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OpenFile(CFSTR("absent")).status, kIBCarbonRuntimeCantFindNibFile);
    EXPECT_EQ(OpenFile(CFSTR("../resources/main")).status, kIBCarbonRuntimeCantFindNibFile);
    EXPECT_EQ(OpenFile(CFSTR("en.lproj")).status, kIBCarbonRuntimeCantFindNibFile);
    ::testing::internal::GetCapturedStderr();
    // A null name, or a null slot for the reference, is refused with paramErr before any lookup.
    EXPECT_EQ(OpenFile(nullptr).status, paramErr);
    EXPECT_EQ(CreateNibReference(CFSTR("main"), nullptr), paramErr);
}

// The window slot is preset to a non-null value, so the check below shows that a failed lookup
// clears it. Asking for a menu bar as a window, or a window as a menu bar, gives the
// not-of-requested-type status, which differs from not found.
TEST(NibObjects, MissingOrOtherKindsGiveTheirStatuses) {
    OpenFile file(CFSTR("main"));
    ASSERT_EQ(file.status, noErr);
    WindowRef window = reinterpret_cast<WindowRef>(1);
    EXPECT_EQ(CreateWindowFromNib(file.nib, CFSTR("Nothing"), &window),
              kIBCarbonRuntimeCantFindObject);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(CreateWindowFromNib(file.nib, CFSTR("MenuBar"), &window),
              kIBCarbonRuntimeObjectNotOfRequestedType);
    EXPECT_EQ(SetMenuBarFromNib(file.nib, CFSTR("Nothing")), kIBCarbonRuntimeCantFindObject);
    EXPECT_EQ(SetMenuBarFromNib(file.nib, CFSTR("MainWindow")),
              kIBCarbonRuntimeObjectNotOfRequestedType);
    EXPECT_EQ(CreateWindowFromNib(file.nib, nullptr, &window), paramErr);
    EXPECT_EQ(CreateWindowFromNib(file.nib, CFSTR("MainWindow"), nullptr), paramErr);
    EXPECT_EQ(CreateWindowFromNib(nullptr, CFSTR("MainWindow"), &window), paramErr);
    EXPECT_EQ(SetMenuBarFromNib(nullptr, CFSTR("MenuBar")), paramErr);
}

// The same name creates a new window each time. The first window keeps its title after the
// reference is disposed, so created windows do not depend on the open file. nib still holds the
// old pointer value, so the paramErr below and the tolerated second dispose show that a closed
// reference is recognised.
TEST(NibObjects, WindowsOutliveTheirFileAndAClosedFileIsRefused) {
    IBNibRef nib = nullptr;
    ASSERT_EQ(CreateNibReference(CFSTR("main"), &nib), noErr);
    WindowRef first = nullptr, second = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("MainWindow"), &first), noErr);
    ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("MainWindow"), &second), noErr);
    EXPECT_NE(first, second) << "each creation makes a window of its own";
    DisposeNibReference(nib);
    EXPECT_EQ(plat::toWindow(first)->title, "Unlock Drive");
    WindowRef third = nullptr;
    EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("MainWindow"), &third), paramErr);
    DisposeNibReference(nib);  // a second close does nothing
}

// A key with no text in the table falls back to the key itself. @MainWindowTitle resolves through
// the strings table. The static text without an id gets signature 0, the one with id 3 gets the
// code checked below, and each control points back to its window.
TEST(NibObjects, KeysWithoutATextShowTheKey) {
    write(bundle.path / "keys.interface",
          "window K title @NoSuchKey\n  static-text text @MainWindowTitle\n  static-text id 3\n"
          "end\n");
    OpenFile file(CFSTR("keys"));
    ASSERT_EQ(file.status, noErr);
    plat::Window* window = createWindow(file.nib, CFSTR("K"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title, "NoSuchKey");
    EXPECT_EQ(window->controls[0]->text.view(), "Unlock Drive");
    EXPECT_EQ(window->controls[0]->signature, 0u);
    EXPECT_EQ(window->controls[1]->signature, FOUR_CHAR_CODE("ZEF "));
    EXPECT_EQ(window->controls[1]->window, window);
}

}  // namespace
