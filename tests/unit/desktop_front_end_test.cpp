// The desktop front-end in this process, on Qt's offscreen platform: the windows built from the
// shipped interface (in English and German), the focus order, Enter, Escape and mnemonics, the
// password handed over and the field left empty, checkbox and progress bar values, the menu
// bar, standard alerts run modally by the toolbox, and the wait for input with a deadline.
#include "desktop/desktop_front_end.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Carbon.h"
#include "bundle.h"
#include "clock.h"
#include "desktop/menu_bar.h"
#include "desktop/mnemonics.h"
#include "desktop_sanitizer_suppressions.h"
#include "front_end.h"
#include "ui_model.h"

namespace {

using plat::Control;
using plat::UserInput;
using plat::desktop::DesktopFrontEnd;
using plat::desktop::WindowView;
using Kind = UserInput::Kind;

// IDs of controls in the shipped interface. The password field and the removal checkbox are looked
// up in the main window, and the remaining-time text and the erase bar in the SecureErase window.
constexpr SInt32 kPasswordField = 128;
constexpr SInt32 kRemoveBox = 129;
constexpr SInt32 kRemainingText = 201;
constexpr SInt32 kEraseBar = 202;

// Converts with an explicit length, so the conversion covers the whole std::string rather than
// stopping at a terminator.
QString qs(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Qt on the offscreen platform, the shipped bundle, and the front-end installed once.
DesktopFrontEnd& frontEnd() {
    // The platform variable and the bundle path are set before the QApplication is constructed, so
    // the offscreen platform and the source tree's resources are used. argc and argv are static
    // because QApplication keeps references to them for its lifetime. The application and the
    // front-end are never deleted and serve every test.
    static DesktopFrontEnd* installed = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ZANTREL_BUNDLE", ZT_SOURCE_DIR "/resources", 1);
        static int argc = 1;
        static char name[] = "desktop_front_end_test";
        static char* argv[] = {name, nullptr};
        // The ClosingTheWindowIsQuit case closes the main window, and tests hide all windows in
        // TearDown. With Qt's default, closing the last window would end the application.
        QApplication::setQuitOnLastWindowClosed(false);
        new QApplication(argc, argv);
        auto* created = new DesktopFrontEnd;
        plat::installFrontEnd(created);
        return created;
    }();
    return *installed;
}

// One piece of input as text: "text 128 \"secret\"", "command ok  ", "value 129 1", "dismiss 2".
std::string describe(const UserInput& input) {
    // Splits a four-character code from its most significant byte down. For example, the OK
    // command gives "ok  " with its two spaces, which the expected "command ok  " keeps.
    auto code = [](FourCharCode c) {
        return std::string{char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
    };
    switch (input.kind) {
        case Kind::Command:
            return "command " + code(input.command);
        case Kind::SetText:
            return "text " + std::to_string(input.controlId) + " \"" +
                   std::string(input.text.view()) + "\"";
        case Kind::SetValue:
            return "value " + std::to_string(input.controlId) + " " + std::to_string(input.value);
        case Kind::DismissAlert:
            return "dismiss " + std::to_string(input.item);
        case Kind::Activate:
            return "activate";
        case Kind::Deactivate:
            return "deactivate";
        case Kind::Timeout:
            return "timeout";
    }
    // Reached only by a kind outside the cases handled above.
    return "?";
}

// What the front-end reports until it has been quiet for a moment (activations aside: the
// offscreen platform activates windows as they are shown).
std::vector<std::string> reported() {
    // Collects inputs until nextInput returns a Timeout, starting a new quiet period after each
    // input. Activation and deactivation inputs are dropped, because the offscreen platform
    // produces them whenever windows are shown.
    std::vector<std::string> inputs;
    for (;;) {
        UserInput input = frontEnd().nextInput(plat::clock().now() + 30'000'000);
        if (input.kind == Kind::Timeout)
            return inputs;
        if (input.kind != Kind::Activate && input.kind != Kind::Deactivate)
            inputs.push_back(describe(input));
    }
}

// The shipped interface's windows in a language, fresh for each test, the main window shown.
class DesktopWindows : public ::testing::Test {
  protected:
    // Sets the language before the nib is opened, so the menu bar and both windows are built with
    // that language's texts. The main window is shown with the password field focused, and inputs
    // caused by showing it are drained, so each test's expectations start empty.
    void open(const char* language) {
        frontEnd();
        plat::setBundleLanguage(language);
        IBNibRef nib = nullptr;
        ASSERT_EQ(CreateNibReference(CFSTR("main"), &nib), noErr);
        ASSERT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
        ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("MainWindow"), &main_), noErr);
        ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("SecureErase"), &erase_), noErr);
        DisposeNibReference(nib);
        ShowWindow(main_);
        SetKeyboardFocus(main_, control(main_, kPasswordField), kControlFocusNextPart);
        // Key presses sent later go through the window, so the window must be active first. If it
        // never becomes active, the test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view(main_)));
        reported();  // whatever showing the window brought
    }
    void SetUp() override { open("en"); }
    // Hides both windows and drains what hiding produced, so the next test's windows open with no
    // leftover input. The windows are not disposed.
    void TearDown() override {
        HideWindow(erase_);
        HideWindow(main_);
        reported();
    }

  public:
    // Same lookup as in the controls tests, under the interface's "ZEF " signature, with the ID
    // reported on failure.
    ControlRef control(WindowRef window, SInt32 id) {
        ControlID wanted{FOUR_CHAR_CODE("ZEF "), id};
        ControlRef found = nullptr;
        EXPECT_EQ(GetControlByID(window, &wanted, &found), noErr) << id;
        return found;
    }
    // The view the front-end built for a model window.
    WindowView* view(WindowRef window) { return frontEnd().viewOf(*plat::toWindow(window)); }
    template <class Widget>
    Widget* widget(WindowRef window, SInt32 id) {
        // qobject_cast returns nullptr when the widget is not of the requested type, which the
        // callers' ASSERT_NE turns into a failure.
        return qobject_cast<Widget*>(view(window)->widgetOf(*plat::toControl(control(window, id))));
    }
    template <class Widget>
    Widget* widgetTitled(WindowRef window, const std::string& title) {
        // Returns the widget of the first control whose title matches exactly, or nullptr if none
        // does.
        for (const auto& c : plat::toWindow(window)->controls)
            if (c->title == title)
                return qobject_cast<Widget*>(view(window)->widgetOf(*c));
        return nullptr;
    }
    QPushButton* button(const char* key) {
        // Compares titles against the localized text for the key, so the same lookup works in
        // English and German.
        return widgetTitled<QPushButton>(main_, plat::localizedText(key));
    }
    QLineEdit* field() { return widget<QLineEdit>(main_, kPasswordField); }

    // Types into the focused widget, one key event per character (any character, as an input
    // method would deliver it).
    void type(const QString& text) {
        // Iterates over code points rather than UTF-16 units. A character outside the Basic
        // Multilingual Plane, such as U+1F511, is then sent as one event carrying both of its
        // surrogates.
        for (char32_t c : text.toUcs4()) {
            QString one = QString::fromUcs4(&c, 1);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
            // Sent straight to the focus widget, so only the widget's own text entry sees it.
            QApplication::sendEvent(QApplication::focusWidget(), &press);
            QApplication::sendEvent(QApplication::focusWidget(), &release);
        }
    }
    // Presses a key in the main window, as the display server would deliver it.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Sent to the window rather than to a widget, so Qt routes it as it would a real key: to
        // shortcuts, the menu bar, the default button or the focused widget.
        QTest::keyClick(view(main_)->windowHandle(), key, modifiers);
    }

    // Set by open() for each test and hidden again in TearDown.
    WindowRef main_ = nullptr;
    WindowRef erase_ = nullptr;
};

// ---- Building the window -------------------------------------------------------------------

class DesktopLanguages : public DesktopWindows, public ::testing::WithParamInterface<const char*> {
  protected:
    // Builds the windows in the language given by the parameter instead of English.
    void SetUp() override { open(GetParam()); }
};

TEST_P(DesktopLanguages, MainWindowHasANativeWidgetNamedForEachControl) {
    const plat::Window& model = *plat::toWindow(main_);
    WindowView* shown = view(main_);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), "MainWindow");
    EXPECT_EQ(shown->windowTitle(), qs(plat::localizedText("MainWindowTitle")));
    // The widget checks below index the model's controls directly, so the count is checked first.
    ASSERT_EQ(model.controls.size(), 5u);

    auto* prompt = qobject_cast<QLabel*>(shown->widgetOf(*model.controls[0]));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), qs(plat::localizedText("MainWindowPrompt")));
    EXPECT_EQ(prompt->accessibleName(), prompt->text());
    // With plain text, markup in a translation is shown literally rather than interpreted.
    EXPECT_EQ(prompt->textFormat(), Qt::PlainText);

    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field()->accessibleName(), qs(plat::localizedText("PasswordLabel")));

    auto* box = widget<QCheckBox>(main_, kRemoveBox);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->accessibleName(), qs(plat::localizedText("RemovePasswordBox")));
    EXPECT_FALSE(box->isChecked());

    QPushButton* forgot = button("ForgotPasswordButton");
    QPushButton* unlock = button("UnlockButton");
    ASSERT_TRUE(forgot && unlock);
    EXPECT_EQ(unlock->accessibleName(), qs(plat::localizedText("UnlockButton")));
    EXPECT_TRUE(unlock->isDefault());
    EXPECT_FALSE(forgot->isDefault());
    // Compares screen positions: the model lists Forgot before Unlock, so Forgot must be further
    // left.
    EXPECT_LT(forgot->x(), unlock->x()) << "the buttons keep the model's order";
    // Every title is shown with a mnemonic: Alt and a key no other title of the window has.
    QLabel* label = nullptr;
    // The label whose buddy is the password field is the one whose mnemonic moves focus to the
    // field.
    for (QLabel* each : shown->findChildren<QLabel*>())
        if (each->buddy() == field())
            label = each;
    ASSERT_NE(label, nullptr) << "the field's label gives it the focus";
    // The & marks the mnemonic, so it is removed before comparing with the localized text.
    EXPECT_EQ(label->text().remove(u'&'), qs(plat::localizedText("PasswordLabel")));
    // Collects each Alt key. A key seen twice means two titles share a mnemonic and fails the
    // check.
    QSet<int> keys;
    // QKeySequence::mnemonic derives Alt plus the marked character from a label's text. The
    // checkbox and the buttons carry theirs as shortcuts.
    for (QKeySequence sequence : {QKeySequence::mnemonic(label->text()), box->shortcut(),
                                  forgot->shortcut(), unlock->shortcut()}) {
        ASSERT_EQ(sequence.count(), 1) << sequence.toString().toStdString();
        EXPECT_EQ(sequence[0].keyboardModifiers(), Qt::AltModifier);
        EXPECT_FALSE(keys.contains(sequence[0].key())) << sequence.toString().toStdString();
        keys.insert(sequence[0].key());
    }

    // One menu with five items. The first item's text is not checked. Items 1 to 3 are compared
    // with their localized texts, and item 4 is Quit with Ctrl+Q.
    ASSERT_EQ(shown->menuBar()->actions().size(), 1);
    QMenu* menu = shown->menuBar()->actions()[0]->menu();
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions()[1]->text().remove(u'&'), qs(plat::localizedText("SetPasswordItem")));
    EXPECT_EQ(menu->actions()[2]->text().remove(u'&'), qs(plat::localizedText("MasterUnlockItem")));
    EXPECT_EQ(menu->actions()[3]->text().remove(u'&'), qs(plat::localizedText("DrivesItem")));
    EXPECT_EQ(menu->actions()[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(menu->actions()[4]->text().remove(u'&'), qs(plat::localizedText("QuitItem")));
}

// Runs every DesktopLanguages test once in English and once in German.
INSTANTIATE_TEST_SUITE_P(Languages, DesktopLanguages, testing::Values("en", "de"));

// Starting from the field, Tab visits the checkbox, Forgot and Unlock, then wraps back to the
// field. Backtab from the field goes to Unlock.
TEST_F(DesktopWindows, TabGoesThroughFieldCheckboxAndButtonsInTheModelsOrder) {
    ASSERT_EQ(QApplication::focusWidget(), field());
    std::vector<QWidget*> order = {widget<QCheckBox>(main_, kRemoveBox),
                                   button("ForgotPasswordButton"), button("UnlockButton"), field()};
    for (QWidget* expected : order) {
        key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << expected->accessibleName().toStdString();
    }
    key(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), button("UnlockButton"));
}

// A focus change made through the toolbox moves Qt's focus widget as well.
TEST_F(DesktopWindows, TheUtilityMovesTheFocus) {
    SetKeyboardFocus(main_, control(main_, kRemoveBox), kControlFocusNextPart);
    EXPECT_EQ(QApplication::focusWidget(), widget<QCheckBox>(main_, kRemoveBox));
}

// ---- What the person does ------------------------------------------------------------------

struct KeyCase {
    // Used as the generated test name.
    std::string name;
    std::function<void(DesktopWindows&)> act;  // after "secret" was typed into the field
    // Inputs expected after the action, in the form describe() gives.
    std::vector<std::string> inputs;
    // Whether the action must empty and wipe the field, or leave "secret" in it.
    bool fieldEmptied;
};

// Prints the case name, because gtest cannot print a std::function member.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopKeys : public DesktopWindows, public ::testing::WithParamInterface<KeyCase> {};

// Typing alone reports nothing. After the action, the expected inputs must be reported. When the
// field is handed over, its text must be gone, its shared buffer overwritten with six zero
// characters, and undo must not restore it. When it is not handed over, the text is kept.
TEST_P(DesktopKeys, HandTheFieldOverOnlyWithAButtonAndEmptyIt) {
    const KeyCase& c = GetParam();
    type("secret");
    EXPECT_EQ(reported(), std::vector<std::string>{}) << "typing alone sends nothing";
    // A copy of the field's text shares its buffer: wiping it in place reaches this copy too.
    QString held = field()->text();
    ASSERT_EQ(held, "secret");
    c.act(*this);
    EXPECT_EQ(reported(), c.inputs);
    if (c.fieldEmptied) {
        EXPECT_EQ(field()->text(), "");
        EXPECT_EQ(held, QString(6, QChar(0))) << "the field's buffer is wiped, not only dropped";
        // QLineEdit keeps an undo history, so undo is tried to check that the password cannot be
        // brought back that way.
        field()->undo();
        EXPECT_EQ(field()->text(), "") << "no undo brings the password back";
    } else {
        EXPECT_EQ(field()->text(), "secret");
    }
}

// The field's text is reported before the command, so whoever reads the command has already
// received the password.
const std::vector<std::string> kUnlock = {"text 128 \"secret\"", "command ok  "};
const std::vector<std::string> kForgot = {"text 128 \"secret\"", "command fgot"};

// Enter, keypad Enter and Enter with focus on Forgot all press the default Unlock button. Space or
// a click presses Forgot. Escape does nothing without a cancel button. Ctrl+Q and closing the
// window send only "command quit" and leave the field as it was.
INSTANTIATE_TEST_SUITE_P(
    Keys, DesktopKeys,
    testing::Values(KeyCase{"EnterPressesTheDefaultButton",
                            [](DesktopWindows& t) { t.key(Qt::Key_Return); }, kUnlock, true},
                    KeyCase{"KeypadEnterToo",
                            [](DesktopWindows& t) { t.key(Qt::Key_Enter, Qt::KeypadModifier); },
                            kUnlock, true},
                    KeyCase{"EnterOnAnotherButtonStillTheDefault",
                            [](DesktopWindows& t) {
                                // From the field, the first Tab reaches the checkbox and the
                                // second reaches Forgot.
                                t.key(Qt::Key_Tab);
                                t.key(Qt::Key_Tab);
                                t.key(Qt::Key_Return);
                            },
                            kUnlock, true},
                    KeyCase{"SpaceOnAButtonPressesIt",
                            [](DesktopWindows& t) {
                                t.key(Qt::Key_Tab);
                                t.key(Qt::Key_Tab);
                                t.key(Qt::Key_Space);
                            },
                            kForgot, true},
                    KeyCase{"ClickOnAButton",
                            [](DesktopWindows& t) {
                                QTest::mouseClick(t.button("ForgotPasswordButton"), Qt::LeftButton);
                            },
                            kForgot, true},
                    KeyCase{"EscapeWithoutACancelButtonDoesNothing",
                            [](DesktopWindows& t) { t.key(Qt::Key_Escape); },
                            {},
                            false},
                    KeyCase{"ControlQQuitsFromTheMenuWithoutTheField",
                            [](DesktopWindows& t) { t.key(Qt::Key_Q, Qt::ControlModifier); },
                            {"command quit"},
                            false},
                    KeyCase{"ClosingTheWindowIsQuit",
                            [](DesktopWindows& t) { t.view(t.main_)->close(); },
                            {"command quit"},
                            false}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// The field is reported as password-edit text, named after its label. Neither its value nor its
// text interface may contain what was typed. Return hands the text over and empties the field, and
// the inputs are drained.
TEST_F(DesktopWindows, AccessibilityToolsSeeNoPassword) {
    type("secret");
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(this->field());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_TRUE(field->state().passwordEdit);
    EXPECT_EQ(field->text(QAccessible::Name), qs(plat::localizedText("PasswordLabel")));
    EXPECT_FALSE(field->text(QAccessible::Value).contains("secret"));
    ASSERT_NE(field->textInterface(), nullptr);
    EXPECT_FALSE(field->textInterface()->text(0, 6).contains("secret"));
    key(Qt::Key_Return);
    reported();
}

// With nothing typed, Enter still sends a text input, with an empty string, before the command.
TEST_F(DesktopWindows, AnEmptyFieldIsHandedOverEmpty) {
    key(Qt::Key_Return);
    EXPECT_EQ(reported(), (std::vector<std::string>{"text 128 \"\"", "command ok  "}));
}

// "Grüß€" plus U+1F511 covers two-byte, three-byte and four-byte UTF-8 sequences, the last outside
// the Basic Multilingual Plane. All must arrive as the same UTF-8 text.
TEST_F(DesktopWindows, UnicodeIsHandedOverAsUtf8) {
    type(QString::fromUtf8("Grüß€") + QString::fromUcs4(U"\U0001F511"));
    key(Qt::Key_Return);
    EXPECT_EQ(reported(),
              (std::vector<std::string>{"text 128 \"Grüß€\U0001F511\"", "command ok  "}));
}

// The click ticks the box (value 1) and Space clears it (value 0), and each change is reported. A
// value set through SetControl32BitValue checks the widget but produces no input.
TEST_F(DesktopWindows, TheCheckboxReportsEachTickAndShowsTheUtilitysValue) {
    auto* box = widget<QCheckBox>(main_, kRemoveBox);
    QTest::mouseClick(box, Qt::LeftButton);  // (the click gives it the focus too)
    key(Qt::Key_Space);
    EXPECT_EQ(reported(), (std::vector<std::string>{"value 129 1", "value 129 0"}));
    SetControl32BitValue(control(main_, kRemoveBox), 1);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(reported(), std::vector<std::string>{}) << "the utility's own change is no input";
}

// ---- The erase window ----------------------------------------------------------------------

struct BarCase {
    std::string name;
    // Maximum and value set through the toolbox.
    SInt32 maximum;
    SInt32 value;
    // What the QProgressBar must show for them.
    int shownMaximum;
    int shownValue;
};

void PrintTo(const BarCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopBar : public DesktopWindows, public ::testing::WithParamInterface<BarCase> {};

// The erase window is shown, the maximum is set before the value, and the widget is read back. Its
// minimum stays 0 in every case.
TEST_P(DesktopBar, ShowsTheUtilitysValues) {
    const BarCase& c = GetParam();
    ShowWindow(erase_);
    SetControl32BitMaximum(control(erase_, kEraseBar), c.maximum);
    SetControl32BitValue(control(erase_, kEraseBar), c.value);
    auto* bar = widget<QProgressBar>(erase_, kEraseBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), c.shownMaximum);
    EXPECT_EQ(bar->value(), c.shownValue);
    EXPECT_FALSE(bar->accessibleName().isEmpty());
}

// A QProgressBar whose minimum and maximum are both 0 shows a busy indicator, so a maximum of 0
// must be shown as 1. A value of 400 over 270 is shown full at 270, although the model keeps the
// 400.
INSTANTIATE_TEST_SUITE_P(Values, DesktopBar,
                         testing::Values(BarCase{"NoRangeYetIsNotABusyIndicator", 0, 0, 1, 0},
                                         BarCase{"Start", 270, 0, 270, 0},
                                         BarCase{"Under", 270, 91, 270, 91},
                                         BarCase{"Full", 270, 270, 270, 270},
                                         BarCase{"PastTheEstimateStaysFull", 270, 400, 270, 270}),
                         [](const testing::TestParamInfo<BarCase>& info) {
                             return info.param.name;
                         });

TEST_F(DesktopWindows, TheRemainingTimeTextFollowsTheUtility) {
    ShowWindow(erase_);
    // The text has no ^ marker, so parameter substitution leaves it unchanged.
    CFStringRef text =
        CFStringCreateWithCString(nullptr, "Noch etwa 3 Min.", kCFStringEncodingUTF8);
    ASSERT_EQ(SetControlData(control(erase_, kRemainingText), kControlEntireControl,
                             kControlStaticTextCFStringTag, sizeof text, &text),
              noErr);
    // Released before the label is read, so the view's text does not depend on this reference.
    CFRelease(text);
    auto* label = widget<QLabel>(erase_, kRemainingText);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Noch etwa 3 Min.");
    EXPECT_EQ(label->accessibleName(), "Noch etwa 3 Min.");
}

// ---- Alerts --------------------------------------------------------------------------------

struct AlertCase {
    std::string name;
    AlertType type;
    bool withCancel;
    // Key pressed once on the box, with the modifiers below.
    Qt::Key key;  // pressed on the box
    Qt::KeyboardModifiers modifiers;
    QMessageBox::Icon icon;
    std::vector<std::string> buttons;  // left to right, mnemonics taken out
    DialogItemIndex item;              // what RunStandardAlert gives back
};

void PrintTo(const AlertCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopAlerts : public DesktopWindows, public ::testing::WithParamInterface<AlertCase> {};

// RunStandardAlert blocks in the alert's modal loop, so a timer firing every 20 ms inspects the
// box from inside that loop. The first tick with a visible box records its icon, texts and buttons
// and presses the case's key. Any later tick presses Return, which ends an alert that Escape left
// open.
TEST_P(DesktopAlerts, RunModallyWithTheModelsButtons) {
    const AlertCase& c = GetParam();
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    if (c.withCancel) {
        params.cancelText = kAlertDefaultCancelText;
        params.cancelButton = kAlertStdAlertCancelButton;
    }
    DialogRef alert = nullptr;
    ASSERT_EQ(CreateStandardAlert(c.type, CFSTR("Erase the drive?"), CFSTR("Everything goes."),
                                  &params, &alert),
              noErr);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<std::string> buttons;
    QString text, informative;
    // Set on the first inspection, so the alert is inspected only once and later ticks only press
    // Return.
    bool tried = false;
    std::size_t mnemonics = 0;
    // While the alert is up (inside its modal loop): look at it, then press the key; an
    // Escape that does nothing is followed by Enter, so that the alert ends either way.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMessageBox* box = frontEnd().alertBox();
        // The box may not exist or be visible yet, so this tick waits for the next one.
        if (!box || !box->isVisible())
            return;
        if (tried) {
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            return;
        }
        tried = true;
        icon = box->icon();
        text = box->text();
        informative = box->informativeText();
        QList<QAbstractButton*> shown = box->buttons();
        // Sorted by x, so the list reads left to right as the expectations are written.
        std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (QAbstractButton* b : shown) {
            // The accessible name is the title without the mnemonic marker.
            buttons.push_back(b->accessibleName().toStdString());
            if (b->shortcut().count() == 1 &&
                b->shortcut()[0].keyboardModifiers() == Qt::AltModifier)
                ++mnemonics;
        }
        QTest::keyClick(box->windowHandle(), c.key, c.modifiers);
    });
    poll.start(20);
    DialogItemIndex item = 0;
    // Returns only after the box is dismissed, by which time the timer has done its work.
    ASSERT_EQ(RunStandardAlert(alert, nullptr, &item), noErr);
    EXPECT_EQ(item, c.item);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(mnemonics, c.buttons.size()) << "each button has its Alt mnemonic";
    EXPECT_EQ(text, "Erase the drive?");
    EXPECT_EQ(informative, "Everything goes.");
    // Once the alert has ended, the front-end no longer holds the box.
    EXPECT_EQ(frontEnd().alertBox(), nullptr);
}

// With a cancel button, the buttons are Cancel then OK: Return gives item 1 and Escape gives item
// 2. Without one, Escape does nothing and the follow-up Return gives 1. The stop, note and plain
// alerts show the Critical, Information and no icon.
INSTANTIATE_TEST_SUITE_P(Alerts, DesktopAlerts,
                         testing::Values(AlertCase{"CautionEnterIsTheDefault",
                                                   kAlertCautionAlert,
                                                   true,
                                                   Qt::Key_Return,
                                                   Qt::NoModifier,
                                                   QMessageBox::Warning,
                                                   {"Cancel", "OK"},
                                                   1},
                                         AlertCase{"CautionEscapeIsCancel",
                                                   kAlertCautionAlert,
                                                   true,
                                                   Qt::Key_Escape,
                                                   Qt::NoModifier,
                                                   QMessageBox::Warning,
                                                   {"Cancel", "OK"},
                                                   2},
                                         AlertCase{"EscapeWithoutCancelDoesNothing",
                                                   kAlertCautionAlert,
                                                   false,
                                                   Qt::Key_Escape,
                                                   Qt::NoModifier,
                                                   QMessageBox::Warning,
                                                   {"OK"},
                                                   1},
                                         AlertCase{"StopAlert",
                                                   kAlertStopAlert,
                                                   false,
                                                   Qt::Key_Return,
                                                   Qt::NoModifier,
                                                   QMessageBox::Critical,
                                                   {"OK"},
                                                   1},
                                         AlertCase{"NoteAlert",
                                                   kAlertNoteAlert,
                                                   false,
                                                   Qt::Key_Return,
                                                   Qt::NoModifier,
                                                   QMessageBox::Information,
                                                   {"OK"},
                                                   1},
                                         AlertCase{"PlainAlert",
                                                   kAlertPlainAlert,
                                                   false,
                                                   Qt::Key_Return,
                                                   Qt::NoModifier,
                                                   QMessageBox::NoIcon,
                                                   {"OK"},
                                                   1}),
                         [](const testing::TestParamInfo<AlertCase>& info) {
                             return info.param.name;
                         });

TEST_F(DesktopWindows, AnAlertButtonClickedIsItsItem) {
    DialogRef alert = nullptr;
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.cancelText = kAlertDefaultCancelText;
    params.cancelButton = kAlertStdAlertCancelButton;
    ASSERT_EQ(CreateStandardAlert(kAlertCautionAlert, CFSTR("Quit?"), nullptr, &params, &alert),
              noErr);
    QTimer poll;
    // Clicks the button named Cancel on every tick while the box is visible. The click dismisses
    // the alert, which ends the loop in RunStandardAlert.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMessageBox* box = frontEnd().alertBox();
        if (!box || !box->isVisible())
            return;
        for (QAbstractButton* b : box->buttons())
            if (b->accessibleName() == "Cancel")
                QTest::mouseClick(b, Qt::LeftButton);
    });
    poll.start(20);
    DialogItemIndex item = 0;
    ASSERT_EQ(RunStandardAlert(alert, nullptr, &item), noErr);
    EXPECT_EQ(item, kAlertStdAlertCancelButton);
}

// ---- Waiting -------------------------------------------------------------------------------

TEST(DesktopWait, ADeadlineEndsTheWaitNotBefore) {
    // For each wait, including 0, where the deadline is the current reading, nextInput must return
    // a Timeout and the clock must have reached the deadline, so a wait never ends early.
    // Activations are skipped because the offscreen platform can produce them.
    frontEnd();
    for (std::uint64_t wait : {0ull, 1'000'000ull, 40'000'000ull, 120'000'000ull}) {
        std::uint64_t deadline = plat::clock().now() + wait;
        UserInput input = frontEnd().nextInput(deadline);
        while (input.kind == Kind::Activate || input.kind == Kind::Deactivate)
            input = frontEnd().nextInput(deadline);
        EXPECT_EQ(input.kind, Kind::Timeout) << wait;
        EXPECT_GE(plat::clock().now(), deadline) << wait;
    }
}

// ---- Mnemonics and shortcuts ---------------------------------------------------------------

struct MnemonicCase {
    // Titles given to one Mnemonics object in turn.
    std::vector<std::string> titles;  // one group
    // The labels expected back, where & marks the chosen character and && is a literal ampersand.
    std::vector<std::string> labels;
};

class Mnemonics : public ::testing::TestWithParam<MnemonicCase> {};

// Each title gets its first character that no earlier title in the group has taken, compared
// without case. In German: "Kennwort:" takes K; the next title skips K and takes e; "Kennwort
// vergessen…" skips K and e and takes n; "Entsperren" skips E and n and takes t.
TEST_P(Mnemonics, EachTitleTakesItsFirstFreeCharacter) {
    plat::desktop::Mnemonics group;
    std::vector<std::string> labels;
    for (const std::string& title : GetParam().titles)
        labels.push_back(group.label(title).toStdString());
    EXPECT_EQ(labels, GetParam().labels);
}

// Further traces: "ok" after "OK" takes k. "a" after "A" finds nothing free and gets no marker.
// "Save & Quit" takes S and doubles its own &. "… 12" skips the ellipsis and the space and takes
// 1.
INSTANTIATE_TEST_SUITE_P(
    Groups, Mnemonics,
    testing::Values(MnemonicCase{{"Password:", "Remove the password", "Forgot Password…", "Unlock"},
                                 {"&Password:", "&Remove the password", "&Forgot Password…",
                                  "&Unlock"}},
                    MnemonicCase{{"Kennwort:", "Kennwort vom Laufwerk entfernen",
                                  "Kennwort vergessen…", "Entsperren"},
                                 {"&Kennwort:", "K&ennwort vom Laufwerk entfernen",
                                  "Ke&nnwort vergessen…", "En&tsperren"}},
                    MnemonicCase{{"OK", "ok"}, {"&OK", "o&k"}},
                    MnemonicCase{{"A", "a", "Save & Quit"}, {"&A", "a", "&Save && Quit"}},
                    MnemonicCase{{"… 12", "Über"}, {"… &12", "&Über"}}));

TEST(MenuShortcuts, AreReadAsTheModelWritesThem) {
    EXPECT_EQ(plat::desktop::shortcutOf("Ctrl-Q"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(plat::desktop::shortcutOf("Ctrl-Shift-E"),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    // In "Ctrl--", the second hyphen is the key itself, so the sequence is Ctrl+Minus. An empty
    // string gives an empty sequence.
    EXPECT_EQ(plat::desktop::shortcutOf("Ctrl--"), QKeySequence(Qt::CTRL | Qt::Key_Minus));
    EXPECT_TRUE(plat::desktop::shortcutOf("").isEmpty());
}

}  // namespace
