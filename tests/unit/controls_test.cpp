// Windows and controls: lookup by ID, text as CoreFoundation strings, values, focus, showing,
// hiding and stacking, and what the front-end is told.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Carbon.h"
#include "corefoundation/cf_string.h"
#include "param_text.h"
#include "quiet_front_end.h"

namespace fs = std::filesystem;

namespace {

// The interface written into the bundle for every test: window First holds controls 1 to 5 (static
// text, edit text, password text, checkbox, progress bar) and an OK button with no ID, and window
// Second holds only an edit text with ID 2. The lookup cases depend on this split: ID 3 exists
// only in First, and ID 2 exists in both.
const char* const kInterface =
    "window First title \"First\"\n"
    "  static-text id 1 text \"Initial\"\n"
    "  edit-text id 2 text \"typed\"\n"
    "  password-text id 3\n"
    "  checkbox id 4 title \"Box\"\n"
    "  progress-bar id 5 max 10\n"
    "  button title \"OK\" command 'ok  ' default\n"
    "end\n"
    "window Second title \"Second\"\n"
    "  edit-text id 2\n"
    "end\n";

// A bundle holding the interface above, in place before the first lookup.
struct TestBundle {
    // Builds a new private directory, writes the interface into it and points ZANTREL_BUNDLE at
    // it, overwriting any value already set, so that CreateNibReference(CFSTR("test")) in SetUp
    // reads this text rather than a bundle from the environment.
    TestBundle() {
        // mkdtemp replaces the trailing XXXXXX in place and returns the same buffer, so the
        // pattern has to live in a writable std::string and not in a literal.
        std::string pattern = (fs::temp_directory_path() / "zt-controls-XXXXXX").string();
        path = mkdtemp(pattern.data());
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // and the file is complete before the environment variable makes it findable.
        std::ofstream(path / "test.interface") << kInterface;
        setenv("ZANTREL_BUNDLE", path.c_str(), 1);
    }
    // Uses the error_code overload so that a failure to remove the directory cannot throw while
    // static objects are being destroyed.
    ~TestBundle() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};
// A namespace-scope object is constructed before main runs, so the bundle exists before any test's
// SetUp looks up the nib.
const TestBundle bundle;

// Writes down what the front-end is told, one line per call.
class Recorder : public plat::testing::QuietFrontEnd {
  public:
    // One entry per notification, in the order they arrived. The tests compare the whole vector,
    // so an extra, missing or reordered notification fails them.
    std::vector<std::string> calls;
    void windowShown(const plat::Window& w) override { calls.push_back("show " + w.name); }
    void windowHidden(const plat::Window& w) override { calls.push_back("hide " + w.name); }
    void focusMoved(const plat::Control& c) override { record("focus", c); }
    // Records the text the control holds when it is announced. For static text this is the text
    // after parameter substitution.
    void controlTextSet(const plat::Control& c) override {
        record("text", c, " " + std::string(c.text.view()));
    }
    void controlMaximumSet(const plat::Control& c) override {
        record("maximum", c, " " + std::to_string(c.maximum));
    }
    void controlValueSet(const plat::Control& c) override {
        record("value", c, " " + std::to_string(c.value));
    }
    void controlDrawn(const plat::Control& c) override { record("drawn", c); }

  private:
    // Formats an entry as "<what> <window>/<id>[more]". For example, focus on control 3 of window
    // First gives "focus First/3", and a value of 20 on control 5 gives "value First/5 20".
    void record(const char* what, const plat::Control& c, const std::string& more = "") {
        calls.push_back(std::string(what) + " " + c.window->name + "/" + std::to_string(c.id) +
                        more);
    }
};

// Creates the recorder and installs it as the front-end on first use. It is never deleted, so it
// stays installed for the rest of the process, and every test reads and clears this same instance.
Recorder& recorder() {
    static Recorder* frontEnd = [] {
        auto* created = new Recorder;
        plat::installFrontEnd(created);
        return created;
    }();
    return *frontEnd;
}

// The signature half of every ControlID looked up here. The lookup cases show that the same number
// under another signature ("ZEG ") is not found.
constexpr OSType kSignature = FOUR_CHAR_CODE("ZEF ");

// Fresh copies of both windows for each test, with nothing on screen.
class Controls : public ::testing::Test {
  protected:
    // Each test gets newly created windows, an empty stacking list, no recorded calls and empty
    // parameter texts 0 to 3. The recorder is cleared after the windows are created, so anything
    // announced while they were built is dropped.
    void SetUp() override {
        IBNibRef nib = nullptr;
        ASSERT_EQ(CreateNibReference(CFSTR("test"), &nib), noErr);
        ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("First"), &first), noErr);
        ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Second"), &second), noErr);
        DisposeNibReference(nib);
        // Windows shown by an earlier test would otherwise still be listed, and the stacking
        // expectations assume an empty start.
        plat::ui().stacking.clear();
        recorder().calls.clear();
        // Only texts 0 to 3 are reset. A marker such as ^4 has no text behind it and is left as
        // written.
        for (int i = 0; i < 4; ++i) plat::setParamText(i, "");
    }

    // Looks a control up in the given window, or in First when none is given. EXPECT rather than
    // ASSERT lets the failure report the ID and return nullptr to the caller.
    ControlRef control(SInt32 id, WindowRef window = nullptr) {
        ControlID controlId{kSignature, id};
        ControlRef found = nullptr;
        EXPECT_EQ(GetControlByID(window ? window : first, &controlId, &found), noErr) << id;
        return found;
    }

    // The text of a control as GetControlData delivers it, or the status as text.
    static std::string dataOf(ControlRef c, ResType tag) {
        // The buffer size passed is the size of a CFStringRef. On success the reported size must
        // equal it, and the text is converted from the returned string.
        CFStringRef text = nullptr;
        Size size = 0;
        OSStatus status = GetControlData(c, kControlEntireControl, tag, sizeof text, &text, &size);
        if (status != noErr)
            return "status " + std::to_string(status);
        EXPECT_EQ(size, Size(sizeof(CFStringRef)));
        // If the returned object cannot be read as a string, the result is "<not a string>", so
        // the comparison fails with a readable value.
        std::string result(plat::stringText(text).value_or("<not a string>"));
        // Each call hands the caller a string of its own (see
        // GetControlDataMakesANewStringEachTime), so releasing it here is the caller's duty.
        CFRelease(text);
        return result;
    }

    // Passes the address of the CFStringRef together with its size, which is the form
    // SetControlData expects for the CFString tags. The tests read the text back after this
    // release, so they expect the control to keep the text independently of this reference.
    static OSStatus setText(ControlRef c, ResType tag, const char* utf8) {
        CFStringRef text = CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8);
        OSStatus status = SetControlData(c, kControlEntireControl, tag, sizeof text, &text);
        CFRelease(text);
        return status;
    }

    // Recreated in every SetUp and never disposed.
    WindowRef first = nullptr, second = nullptr;
};

// ---- Finding controls ----------------------------------------------------------------------

TEST_F(Controls, GetControlByIdFindsOnlyTheWindowsOwnControl) {
    // One row per lookup: the window asked, the ID asked for and the status expected back.
    struct Case {
        WindowRef window;
        ControlID id;
        OSStatus status;
    };
    // The address of an int cast to a WindowRef stands for a pointer the toolbox never handed out.
    // It must be rejected with errInvalidWindowRef rather than read as a window.
    int notAWindow = 0;
    const Case cases[] = {
        {first, {kSignature, 3}, noErr},
        {second, {kSignature, 2}, noErr},
        {second, {kSignature, 3}, errUnknownControl},  // only in the first window
        {first, {FOUR_CHAR_CODE("ZEG "), 3}, errUnknownControl},
        {first, {0, 0}, errUnknownControl},  // controls without an ID are not found
        {first, {kSignature, 99}, errUnknownControl},
        {nullptr, {kSignature, 3}, errInvalidWindowRef},
        {reinterpret_cast<WindowRef>(&notAWindow), {kSignature, 3}, errInvalidWindowRef},
    };
    // On success, checks that the control found belongs to the window asked and carries the ID
    // asked for. This is how ID 2 in Second is told apart from ID 2 in First.
    for (const Case& c : cases) {
        ControlRef found = nullptr;
        EXPECT_EQ(GetControlByID(c.window, &c.id, &found), c.status) << c.id.id;
        // On failure, found is not examined, so its value after an error is left open.
        if (c.status != noErr)
            continue;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(plat::toControl(found)->window, plat::toWindow(c.window));
        EXPECT_EQ(plat::toControl(found)->id, c.id.id);
    }
    // A null ControlID pointer is a parameter error rather than an unknown control.
    ControlRef found = nullptr;
    EXPECT_EQ(GetControlByID(first, nullptr, &found), paramErr);
}

// ---- Control data --------------------------------------------------------------------------

TEST_F(Controls, GetControlDataGivesTheTextForTheRightTagOnly) {
    // Writes straight into the model, bypassing SetControlData, so that reading it back shows that
    // GetControlData reports the stored text.
    plat::toControl(control(3))->text.assign("hunter2");  // as the front-end stores typing
    struct Case {
        SInt32 id;
        ResType tag;
        std::string expected;
    };
    // The exact text dataOf returns for a refused tag, so that refusals compare like any other
    // result.
    const std::string unsupported = "status " + std::to_string(errDataNotSupported);
    // Each kind of control answers only to its own tag: password text to the password tag, edit
    // text to the edit tag, static text to the static tag. The checkbox, the progress bar and the
    // unrelated tag "text" are all refused.
    const Case cases[] = {
        {3, kControlEditTextPasswordCFStringTag, "hunter2"},
        {3, kControlEditTextCFStringTag, unsupported},
        {2, kControlEditTextCFStringTag, "typed"},
        {2, kControlEditTextPasswordCFStringTag, unsupported},
        {1, kControlStaticTextCFStringTag, "Initial"},
        {4, kControlEditTextCFStringTag, unsupported},
        {5, kControlEditTextCFStringTag, unsupported},
        {2, FOUR_CHAR_CODE("text"), unsupported},
    };
    for (const Case& c : cases) EXPECT_EQ(dataOf(control(c.id), c.tag), c.expected) << c.id;
}

// Two reads must give two distinct strings, and releasing the first must leave the second
// readable, so every read has its own ownership.
TEST_F(Controls, GetControlDataMakesANewStringEachTime) {
    ControlRef field = control(2);
    CFStringRef one = nullptr, two = nullptr;
    // A null pointer for the actual size is accepted when the caller does not want it.
    ASSERT_EQ(GetControlData(field, 0, kControlEditTextCFStringTag, sizeof one, &one, nullptr),
              noErr);
    ASSERT_EQ(GetControlData(field, 0, kControlEditTextCFStringTag, sizeof two, &two, nullptr),
              noErr);
    EXPECT_NE(one, two);
    CFRelease(one);
    EXPECT_EQ(plat::stringText(two), "typed") << "releasing one string freed the other";
    CFRelease(two);
}

// Three buffer rules are checked: a null buffer with size 0 is a size query that succeeds and
// reports the size of a CFStringRef; a buffer one byte short is a paramErr and is left untouched;
// and a pointer that is not a control gives errUnknownControl.
TEST_F(Controls, GetControlDataChecksItsBuffer) {
    ControlRef field = control(2);
    Size size = 0;
    EXPECT_EQ(GetControlData(field, 0, kControlEditTextCFStringTag, 0, nullptr, &size), noErr);
    EXPECT_EQ(size, Size(sizeof(CFStringRef))) << "a size query tells the size";
    CFStringRef small = nullptr;
    EXPECT_EQ(
        GetControlData(field, 0, kControlEditTextCFStringTag, sizeof small - 1, &small, nullptr),
        paramErr);
    EXPECT_EQ(small, nullptr);
    int notAControl = 0;
    EXPECT_EQ(GetControlData(reinterpret_cast<ControlRef>(&notAControl), 0,
                             kControlEditTextCFStringTag, sizeof small, &small, nullptr),
              errUnknownControl);
}

// The parameter texts are substituted when the text is set. ^0 becomes "12" and ^1 becomes "x",
// while ^4 (beyond the four texts) and a lone ^ stay as written. Setting ^0 to "99" afterwards
// changes nothing, and the single announcement carries the substituted text.
TEST_F(Controls, StaticTextShowsTheParameterTextsOfTheMomentItIsSet) {
    ControlRef text = control(1);
    plat::setParamText(0, "12");
    plat::setParamText(1, "x");
    ASSERT_EQ(setText(text, kControlStaticTextCFStringTag, "About ^0 minutes (^1, ^4, ^)"), noErr);
    plat::setParamText(0, "99");  // later changes do not reach the text
    const std::string shown = "About 12 minutes (x, ^4, ^)";
    EXPECT_EQ(dataOf(text, kControlStaticTextCFStringTag), shown);
    EXPECT_EQ(recorder().calls, std::vector<std::string>{"text First/1 " + shown});
}

// Edit and password fields store "^0" literally, and setting them produces no notification.
TEST_F(Controls, FieldsTakeTheTextAsItIs) {
    plat::setParamText(0, "12");
    ASSERT_EQ(setText(control(2), kControlEditTextCFStringTag, "^0 stays"), noErr);
    ASSERT_EQ(setText(control(3), kControlEditTextPasswordCFStringTag, "s3cret"), noErr);
    EXPECT_EQ(dataOf(control(2), kControlEditTextCFStringTag), "^0 stays");
    EXPECT_EQ(dataOf(control(3), kControlEditTextPasswordCFStringTag), "s3cret");
    EXPECT_TRUE(recorder().calls.empty()) << "only static texts are announced";
}

// Refusals leave no partial change: after a short size, a null buffer, a pointer that is not a
// CFString, a static-text tag on a checkbox and a null control, the text is still "Initial" and
// nothing was announced.
TEST_F(Controls, SetControlDataRefusesWhatItCannotTake) {
    CFStringRef text = CFSTR("text");
    int notAString = 0;
    // A pointer to an int passed where a CFStringRef is expected. SetControlData has to recognise
    // that it is not a string and return paramErr.
    const void* notAStringRef = &notAString;
    EXPECT_EQ(SetControlData(control(1), 0, kControlStaticTextCFStringTag, sizeof text - 1, &text),
              paramErr);
    EXPECT_EQ(SetControlData(control(1), 0, kControlStaticTextCFStringTag, sizeof text, nullptr),
              paramErr);
    EXPECT_EQ(SetControlData(control(1), 0, kControlStaticTextCFStringTag, sizeof notAStringRef,
                             &notAStringRef),
              paramErr);
    EXPECT_EQ(SetControlData(control(4), 0, kControlStaticTextCFStringTag, sizeof text, &text),
              errDataNotSupported);
    EXPECT_EQ(SetControlData(nullptr, 0, kControlStaticTextCFStringTag, sizeof text, &text),
              errUnknownControl);
    EXPECT_EQ(dataOf(control(1), kControlStaticTextCFStringTag), "Initial");
    EXPECT_TRUE(recorder().calls.empty());
}

// ---- Values and drawing --------------------------------------------------------------------

TEST_F(Controls, ValuesAndMaximumAreKeptAsSetAndAnnounced) {
    // Trace: maximum 9, then value 4, then value 20. The 20 is stored unclamped, and each setter
    // and the draw is announced in call order.
    ControlRef bar = control(5);
    SetControlMaximum(bar, 9);
    SetControlValue(bar, 4);
    SetControlValue(bar, 20);  // beyond the maximum: kept, the front-end clamps when drawing
    Draw1Control(bar);
    EXPECT_EQ(GetControl32BitValue(bar), 20);
    EXPECT_EQ(plat::toControl(bar)->maximum, 9);
    EXPECT_EQ(recorder().calls, (std::vector<std::string>{"maximum First/5 9", "value First/5 4",
                                                          "value First/5 20", "drawn First/5"}));
    // A checkbox keeps a value of 2 as set, with no reduction to 0 or 1.
    SetControlValue(control(4), 2);  // a checkbox in the mixed state
    EXPECT_EQ(GetControl32BitValue(control(4)), 2);
}

// 36000 and 32768 are above 32767, the largest 16-bit signed value, and 0x7FFFFFFF (2147483647) is
// the largest SInt32. All three must come back unchanged and be announced in decimal.
TEST_F(Controls, ThirtyTwoBitValuesAndMaximumAreKeptWhole) {
    ControlRef bar = control(5);
    SetControl32BitMaximum(bar, 36000);
    SetControl32BitValue(bar, 32768);
    SetControl32BitValue(bar, 0x7FFFFFFF);
    EXPECT_EQ(GetControl32BitValue(bar), 0x7FFFFFFF);
    EXPECT_EQ(plat::toControl(bar)->maximum, 36000);
    EXPECT_EQ(recorder().calls,
              (std::vector<std::string>{"maximum First/5 36000", "value First/5 32768",
                                        "value First/5 2147483647"}));
}

// For both a null pointer and a pointer that is not a control, every setter and Draw1Control does
// nothing, the getter returns 0 and nothing is announced.
TEST_F(Controls, UnknownControlsAreIgnored) {
    int notAControl = 0;
    for (ControlRef bad : {ControlRef(nullptr), reinterpret_cast<ControlRef>(&notAControl)}) {
        SetControlValue(bad, 1);
        SetControlMaximum(bad, 1);
        SetControl32BitValue(bad, 1);
        SetControl32BitMaximum(bad, 1);
        Draw1Control(bad);
        EXPECT_EQ(GetControl32BitValue(bad), 0);
    }
    EXPECT_TRUE(recorder().calls.empty());
}

// ---- Focus ---------------------------------------------------------------------------------

TEST_F(Controls, FocusMovesOnlyToAControlOfTheWindow) {
    // Focus can only move to a control of the same window. The three failing calls (a control of
    // another window, a null control, a null window) leave both windows' focus as it was, and only
    // the successful move is announced. kControlFocusNoPart clears the focus to nullptr.
    ControlRef password = control(3);
    EXPECT_EQ(SetKeyboardFocus(first, password, kControlFocusNextPart), noErr);
    EXPECT_EQ(plat::toWindow(first)->focus, plat::toControl(password));
    EXPECT_EQ(SetKeyboardFocus(second, password, kControlFocusNextPart), errUnknownControl);
    EXPECT_EQ(SetKeyboardFocus(first, nullptr, kControlFocusNextPart), paramErr);
    EXPECT_EQ(SetKeyboardFocus(nullptr, password, kControlFocusNextPart), errInvalidWindowRef);
    EXPECT_EQ(plat::toWindow(second)->focus, nullptr);
    EXPECT_EQ(plat::toWindow(first)->focus, plat::toControl(password));
    EXPECT_EQ(recorder().calls, std::vector<std::string>{"focus First/3"});
    EXPECT_EQ(SetKeyboardFocus(first, password, kControlFocusNoPart), noErr);
    EXPECT_EQ(plat::toWindow(first)->focus, nullptr);
}

// ---- Showing, hiding and stacking ----------------------------------------------------------

TEST_F(Controls, ShowingAndHidingKeepTheStackingOrder) {
    // The model windows that the stacking list holds, compared by pointer.
    plat::Window* a = plat::toWindow(first);
    plat::Window* b = plat::toWindow(second);
    using Stack = std::vector<plat::Window*>;
    // The call made, the window it is made on, and the stacking list expected after it.
    struct Step {
        void (*call)(WindowRef);
        WindowRef window;
        Stack stacking;  // front last
    };
    // Trace: showing First gives {a}, and showing Second gives {a, b}. Showing First again moves
    // it to the front, giving {b, a}, and showing it once more changes nothing. Hiding First gives
    // {b}, and hiding it again changes nothing. Hiding Second empties the list, and showing it
    // again gives {b}.
    const Step steps[] = {
        {ShowWindow, first, {a}},    {ShowWindow, second, {a, b}}, {ShowWindow, first, {b, a}},
        {ShowWindow, first, {b, a}}, {HideWindow, first, {b}},     {HideWindow, first, {b}},
        {HideWindow, second, {}},    {ShowWindow, second, {b}},
    };
    for (const Step& step : steps) {
        step.call(step.window);
        EXPECT_EQ(plat::ui().stacking, step.stacking);
    }
    // The front window is the last entry of the stacking list.
    EXPECT_EQ(plat::ui().frontWindow(), b);
    EXPECT_FALSE(a->visible);
    EXPECT_TRUE(b->visible);
    // Repeats are still passed on: the front window shown again and a hidden window hidden again
    // each produce a notification.
    EXPECT_EQ(recorder().calls,
              (std::vector<std::string>{"show First", "show Second", "show First", "show First",
                                        "hide First", "hide First", "hide Second", "show Second"}))
        << "the front-end hears of every call";
    // Pointers that are not windows, including null, are ignored without any notification, so the
    // count stays at the eight calls above.
    int notAWindow = 0;
    ShowWindow(reinterpret_cast<WindowRef>(&notAWindow));
    HideWindow(nullptr);
    EXPECT_EQ(recorder().calls.size(), 8u);
}

}  // namespace
