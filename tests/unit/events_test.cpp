// The event manager and its neighbours: event delivery along the targets, the event loop's
// handling of the user's input, event parameters, standard alerts, timers, processes,
// notifications, parameter texts and worker tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "Carbon.h"
#include "bridge/simulated_machine.h"
#include "bundle.h"
#include "machine.h"
#include "scripted_run.h"
#include "support/strings_table.h"
#include "toolbox/event_object.h"

namespace {

using plat::ControlKind;
using zt::test::addWindow;
using zt::test::ScriptedRun;
using Lines = std::vector<std::string>;

// Splits a four-character code into its four bytes, high byte first, so the code for "scnd" comes
// back as the text "scnd"; each shift is cut to its low byte by the char conversion.
std::string fourChars(UInt32 code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// Reads the event's HICommand direct object. The command starts zeroed and the parameter tests
// show nothing is written on a failed read, so such an event yields command ID 0.
FourCharCode commandOf(EventRef event) {
    HICommand command{};
    GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command,
                      nullptr, &command);
    return command.commandID;
}

// ---- Delivery along the targets --------------------------------------------------------------

// Who saw which command; each handler takes only the commands it is given.
struct Recorder {
    // One "name code" line per handler call, in the order the calls happened, such as "second ok
    // ".
    Lines seen;
    std::vector<void*> userData;
};
// Global because the handler is a plain function whose userData is already taken by its
// HandlerSpec; each Delivery case resets it before running.
Recorder recorder;

// Handed to the handler as userData; takes is the only command that handler reports as handled.
struct HandlerSpec {
    const char* name;
    FourCharCode takes;
};

// Logs every command it is asked about, then returns noErr only for its own command and
// eventNotHandledErr otherwise, which passes the event on to the next handler in the chain: the
// window's handlers, then the application's.
OSStatus recordingHandler(EventHandlerCallRef, EventRef event, void* userData) {
    const auto* spec = static_cast<const HandlerSpec*>(userData);
    recorder.seen.push_back(std::string(spec->name) + " " + fourChars(commandOf(event)));
    return commandOf(event) == spec->takes ? noErr : eventNotHandledErr;
}

// The single event type every command handler in this file registers for: command-process events.
const EventTypeSpec kCommandEvents[] = {{kEventClassCommand, kEventCommandProcess}};

// One row per delivery scenario: the scripted command, whether the window is shown, and the calls
// expected in order.
struct DeliveryCase {
    const char* name;
    const char* command;
    bool windowVisible;
    Lines seen;
    int ending;  // 0: the loop quit; 120: the script ran out with the loop still waiting
};

class Delivery : public testing::TestWithParam<DeliveryCase> {};

// The window carries two handlers and the application one; the script sends a single command, and
// the chain stops at the first handler that returns noErr.
TEST_P(Delivery, GoesFromTheWindowsHandlersToTheApplications) {
    const DeliveryCase& c = GetParam();
    ScriptedRun run(std::string("command \"") + c.command + "\"\n");
    // Cleared before the window and handlers exist, so only this row's calls are compared.
    recorder = {};
    plat::Window& window = addWindow("Main", c.windowVisible);
    // Static so the pointers handed over as userData stay valid for however long the handlers stay
    // installed.
    static const HandlerSpec application{"application", FOUR_CHAR_CODE("appx")};
    static const HandlerSpec first{"first", FOUR_CHAR_CODE("ok  ")};
    static const HandlerSpec second{"second", FOUR_CHAR_CODE("scnd")};
    EventHandlerUPP handler = NewEventHandlerUPP(recordingHandler);
    // const_cast only because InstallEventHandler takes a non-const void* for the user data.
    ASSERT_EQ(InstallEventHandler(GetApplicationEventTarget(), handler, 1, kCommandEvents,
                                  const_cast<HandlerSpec*>(&application), nullptr),
              noErr);
    // A window added through addWindow belongs to the interface model, so it has a target; a
    // window outside the model gets none, as the refusal test shows.
    EventTargetRef target = GetWindowEventTarget(plat::toRef(&window));
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(InstallEventHandler(target, handler, 1, kCommandEvents,
                                  const_cast<HandlerSpec*>(&first), nullptr),
              noErr);
    // Installed later, so asked first.
    ASSERT_EQ(InstallEventHandler(target, handler, 1, kCommandEvents,
                                  const_cast<HandlerSpec*>(&second), nullptr),
              noErr);

    // The "quit" row is refused by all three handlers yet still ends the loop with 0. Every other
    // row ends with 120, as the script runs out while the loop is still waiting.
    EXPECT_EQ(run.runLoop(), c.ending);
    EXPECT_EQ(recorder.seen, c.seen);
}

// With "ok  " the first handler accepts, so the application is never asked. With the window
// hidden, its handlers are skipped entirely and only the application sees the command.
INSTANTIATE_TEST_SUITE_P(
    Table, Delivery,
    testing::Values(
        DeliveryCase{"LatestHandlerFirst", "scnd", true, {"second scnd"}, 120},
        DeliveryCase{"PassedToTheNextHandler", "ok  ", true, {"second ok  ", "first ok  "}, 120},
        DeliveryCase{"PassedToTheApplication",
                     "appx",
                     true,
                     {"second appx", "first appx", "application appx"},
                     120},
        DeliveryCase{
            "NobodyTakesIt", "fgot", true, {"second fgot", "first fgot", "application fgot"}, 120},
        DeliveryCase{"QuitByTheApplication",
                     "quit",
                     true,
                     {"second quit", "first quit", "application quit"},
                     0},
        DeliveryCase{"NoWindowVisible", "ok  ", false, {"application ok  "}, 120}),
    [](const testing::TestParamInfo<DeliveryCase>& info) { return info.param.name; });

// The handler asks the loop to quit but keeps running until it returns, and the loop then stops
// before the script's second command.
TEST(Delivery, HandlerGetsItsUserDataAndQuitWaitsForItToReturn) {
    ScriptedRun run("command \"ok  \"\ncommand \"fgot\"\n");
    plat::Window& window = addWindow("Main", true);
    // Static so the captureless lambda below can reach it and still convert to the plain function
    // pointer NewEventHandlerUPP expects; cleared because the static outlives the test.
    static std::vector<std::string> steps;
    steps.clear();
    auto handler = [](EventHandlerCallRef, EventRef event, void* userData) -> OSStatus {
        steps.push_back(fourChars(commandOf(event)) + " " +
                        static_cast<plat::Window*>(userData)->name);
        QuitApplicationEventLoop();
        steps.push_back("returning");
        return noErr;
    };
    // The window itself is the user data, so the handler can print the name of the window it was
    // installed on.
    InstallEventHandler(GetWindowEventTarget(plat::toRef(&window)), NewEventHandlerUPP(handler), 1,
                        kCommandEvents, &window, nullptr);

    EXPECT_EQ(run.runLoop(), 0);
    EXPECT_EQ(steps, (Lines{"ok   Main", "returning"}));  // "fgot" never delivered
    // The transcript records the quit and nothing else; handling the command writes no transcript
    // line.
    EXPECT_EQ(run.transcript(), Lines{"quit"});
}

// A window outside the model has no target, and a null target, a pointer that is no target, a null
// handler or a null type list are each refused with paramErr.
TEST(Delivery, BadTargetsAndArgumentsAreRefused) {
    ScriptedRun run("");
    plat::Window stray;  // not in the interface model
    EXPECT_EQ(GetWindowEventTarget(plat::toRef(&stray)), nullptr);
    EXPECT_EQ(GetWindowEventTarget(nullptr), nullptr);
    EventHandlerUPP handler = NewEventHandlerUPP(recordingHandler);
    EXPECT_EQ(InstallEventHandler(nullptr, handler, 1, kCommandEvents, nullptr, nullptr), paramErr);
    EXPECT_EQ(InstallEventHandler(reinterpret_cast<EventTargetRef>(&stray), handler, 1,
                                  kCommandEvents, nullptr, nullptr),
              paramErr);
    EXPECT_EQ(InstallEventHandler(GetApplicationEventTarget(), nullptr, 1, kCommandEvents, nullptr,
                                  nullptr),
              paramErr);
    EXPECT_EQ(
        InstallEventHandler(GetApplicationEventTarget(), handler, 1, nullptr, nullptr, nullptr),
        paramErr);
}

// ---- The user's input in the event loop --------------------------------------------------------

// What the front window's fields held when the command "look" reached it.
struct SeenFields {
    // The fields the "look" handler copies out of the front window.
    std::string text;
    // Starts at -1, so a value of 0 left by a failed read can't pass for the real one.
    SInt32 value = -1;
};
// Global because the handler can hand back only a status.
SeenFields seenFields;

// Reads control 128's text and control 129's value from the window passed as user data, at the
// moment the command arrives.
OSStatus lookAtFields(EventHandlerCallRef, EventRef, void* window) {
    plat::Window* w = static_cast<plat::Window*>(window);
    seenFields = {std::string(plat::findControl(*w, 128)->text.view()),
                  plat::findControl(*w, 129)->value};
    return noErr;
}

// Both windows have a control 128, but the typed text and the value go only to the front window,
// the one added last.
TEST(Input, TextAndValueReachTheFrontWindowsControls) {
    ScriptedRun run("text 128 \"hunter2\"\nvalue 129 2\ncommand \"look\"\n");
    plat::Window& behind = addWindow("Behind", true, {{128, ControlKind::PasswordText}});
    plat::Window& front =
        addWindow("Front", true, {{128, ControlKind::PasswordText}, {129, ControlKind::Checkbox}});
    const EventTypeSpec commands = {kEventClassCommand, kEventCommandProcess};
    InstallEventHandler(GetWindowEventTarget(plat::toRef(&front)), NewEventHandlerUPP(lookAtFields),
                        1, &commands, &front, nullptr);
    seenFields = {};
    // 120: the script ran out with the loop still waiting, since "look" asks for no quit.
    EXPECT_EQ(run.runLoop(), 120);
    EXPECT_EQ(seenFields.text, "hunter2");
    EXPECT_EQ(seenFields.value, 2);
    // The window behind has a control with the same number but never received the text.
    EXPECT_TRUE(plat::findControl(behind, 128)->text.empty());
    // Once the run has ended, nothing typed is kept.
    EXPECT_TRUE(plat::findControl(front, 128)->text.empty());
    EXPECT_EQ(run.transcript(), Lines{"end-of-script"});  // typing shows nothing
}

struct RejectionCase {
    const char* name;
    const char* script;
    bool windowVisible;
    const char* error;
};

class Rejection : public testing::TestWithParam<RejectionCase> {};

// 121 is how the run ends when a script line is rejected, with the reason as its only transcript
// line.
TEST_P(Rejection, EndsTheRunWithTheReason) {
    const RejectionCase& c = GetParam();
    ScriptedRun run(c.script);
    addWindow("Main", c.windowVisible,
              {{128, ControlKind::PasswordText}, {201, ControlKind::StaticText}});
    EXPECT_EQ(run.runLoop(), 121);
    EXPECT_EQ(run.transcript(), Lines{c.error});
}

INSTANTIATE_TEST_SUITE_P(Table, Rejection,
                         testing::Values(RejectionCase{"UnknownControl", "text 999 \"x\"\n", true,
                                                       "error 1 unknown control 999"},
                                         RejectionCase{"NoWindowVisible", "\ntext 128 \"x\"\n",
                                                       false, "error 2 unknown control 128"},
                                         RejectionCase{"StaticTextTakesNoText", "text 201 \"x\"\n",
                                                       true, "error 1 control 201 takes no text"},
                                         RejectionCase{"FieldTakesNoValue", "value 128 1\n", true,
                                                       "error 1 control 128 takes no value"},
                                         RejectionCase{"NoAlertToDismiss", "alert 1\n", true,
                                                       "error 1 no alert on screen"}),
                         [](const testing::TestParamInfo<RejectionCase>& info) {
                             return info.param.name;
                         });

// One entry per activate or deactivate event: the event kind, whether this process was front at
// delivery, and " alert" if an alert was on screen.
Lines applicationEvents;

// Compares this process with the front process at the moment of delivery, so the entry shows
// whether the front process moved before the event arrived.
OSStatus applicationEventRecorder(EventHandlerCallRef, EventRef event, void*) {
    ProcessSerialNumber me, front;
    Boolean same = false;
    GetCurrentProcess(&me);
    GetFrontProcess(&front);
    SameProcess(&me, &front, &same);
    applicationEvents.push_back(std::to_string(GetEventKind(event)) +
                                (same ? " front" : " behind") + (plat::ui().alert ? " alert" : ""));
    return noErr;
}

// One handler for both kinds; clear the log and install before runLoop so every scripted
// activation is caught.
void recordApplicationEvents() {
    applicationEvents.clear();
    const EventTypeSpec types[] = {{kEventClassApplication, kEventAppActivated},
                                   {kEventClassApplication, kEventAppDeactivated}};
    InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(applicationEventRecorder),
                        2, types, nullptr, nullptr);
}

// "deactivate" arrives as kind 2 with this process already behind, and "activate" as kind 1 with
// it in front again. After setUtilityFront(false) this process is no longer front, and null
// process arguments are refused.
TEST(Input, ActivationMovesTheFrontProcessAndIsDelivered) {
    ScriptedRun run("deactivate\nactivate\n");
    recordApplicationEvents();
    ProcessSerialNumber me, front;
    // Starts true so that EXPECT_FALSE can pass only on a value SameProcess actually wrote.
    Boolean same = true;
    EXPECT_EQ(run.runLoop(), 120);
    EXPECT_EQ(applicationEvents, (Lines{"2 behind", "1 front"}));
    plat::setUtilityFront(false);
    GetCurrentProcess(&me);
    GetFrontProcess(&front);
    SameProcess(&me, &front, &same);
    EXPECT_FALSE(same);
    EXPECT_EQ(SameProcess(&me, nullptr, &same), paramErr);
    EXPECT_EQ(GetFrontProcess(nullptr), paramErr);
}

// ---- Event parameters ------------------------------------------------------------------------

struct ParameterCase {
    const char* name;
    EventParamName parameter;
    EventParamType type;
    // Added to sizeof(HICommand) to give the buffer size passed to the call: -1 is one byte short,
    // 16 is the whole buffer.
    long sizeChange;  // against sizeof(HICommand)
    OSStatus status;
};

class Parameter : public testing::TestWithParam<ParameterCase> {};

// The buffer is 16 bytes larger than an HICommand and prefilled with 0xAB. On success only
// sizeof(HICommand) bytes may change, on any failure none at all.
TEST_P(Parameter, CopiesOnlyWhatFitsTheRequest) {
    const ParameterCase& c = GetParam();
    plat::EventObject event = plat::makeCommandEvent(FOUR_CHAR_CODE("fgot"));
    unsigned char buffer[sizeof(HICommand) + 16];
    std::memset(buffer, 0xAB, sizeof buffer);
    // For example, a sizeChange of -1 asks for one byte less than the parameter's size, which must
    // be refused without a partial copy.
    UInt32 bufferSize = UInt32(long(sizeof(HICommand)) + c.sizeChange);

    EXPECT_EQ(GetEventParameter(plat::toRef(&event), c.parameter, c.type, nullptr, bufferSize,
                                nullptr, buffer),
              c.status);
    // Bytes from here to the end of the buffer must still hold the fill value.
    std::size_t written = c.status == noErr ? sizeof(HICommand) : 0;
    for (std::size_t i = written; i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], 0xAB) << "byte " << i << " written";
    if (c.status == noErr) {
        HICommand command;
        std::memcpy(&command, buffer, sizeof command);
        EXPECT_EQ(command.commandID, FOUR_CHAR_CODE("fgot"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Parameter,
    testing::Values(ParameterCase{"ExactSize", kEventParamDirectObject, typeHICommand, 0, noErr},
                    ParameterCase{"LargerBuffer", kEventParamDirectObject, typeHICommand, 16,
                                  noErr},
                    ParameterCase{"BufferTooSmall", kEventParamDirectObject, typeHICommand, -1,
                                  plat::kEventParameterBufferTooSmall},
                    ParameterCase{"WrongType", kEventParamDirectObject, FOUR_CHAR_CODE("TEXT"), 0,
                                  plat::kEventParameterWrongType},
                    ParameterCase{"NoSuchParameter", FOUR_CHAR_CODE("xxxx"), typeHICommand, 0,
                                  plat::kEventParameterNotFound}),
    [](const testing::TestParamInfo<ParameterCase>& info) { return info.param.name; });

// With a null buffer and size 0, the call still reports the parameter's type and size through the
// two out pointers and copies nothing. A null event is refused, and its class reads as 0.
TEST(Parameter, TellsTypeAndSizeAndRefusesNoEvent) {
    plat::EventObject event = plat::makeCommandEvent(kHICommandOK);
    EventParamType type = 0;
    UInt32 size = 0;
    EXPECT_EQ(GetEventParameter(plat::toRef(&event), kEventParamDirectObject, typeHICommand, &type,
                                0, &size, nullptr),
              noErr);
    EXPECT_EQ(type, typeHICommand);
    EXPECT_EQ(size, sizeof(HICommand));
    EXPECT_EQ(GetEventClass(plat::toRef(&event)), kEventClassCommand);
    EXPECT_EQ(GetEventKind(plat::toRef(&event)), kEventCommandProcess);
    HICommand command;
    EXPECT_EQ(GetEventParameter(nullptr, kEventParamDirectObject, typeHICommand, nullptr,
                                sizeof command, nullptr, &command),
              paramErr);
    EXPECT_EQ(GetEventClass(nullptr), 0u);
}

// ---- Standard alerts -------------------------------------------------------------------------

TEST(AlertSettings, DefaultsAreOneDefaultOKButton) {
    AlertStdCFStringAlertParamRec params;
    // The 0x5A fill makes every checked field prove it was written by the call, not left over.
    std::memset(&params, 0x5A, sizeof params);
    ASSERT_EQ(GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne), noErr);
    EXPECT_EQ(params.version, kStdCFStringAlertVersionOne);
    EXPECT_FALSE(params.movable);
    EXPECT_FALSE(params.helpButton);
    EXPECT_EQ(params.defaultText, kAlertDefaultOKText);
    EXPECT_EQ(params.cancelText, nullptr);
    EXPECT_EQ(params.otherText, nullptr);
    EXPECT_EQ(params.defaultButton, kAlertStdAlertOKButton);
    EXPECT_EQ(params.cancelButton, 0);
    EXPECT_EQ(params.position, kWindowDefaultPosition);
    EXPECT_EQ(params.flags, 0u);
    // Only version one is known: version 2 and a null record are both refused.
    EXPECT_EQ(GetStandardAlertDefaultParams(&params, 2), paramErr);
    EXPECT_EQ(GetStandardAlertDefaultParams(nullptr, kStdCFStringAlertVersionOne), paramErr);
}

// Texts are for items 1, 2 and 3 in that order (default, cancel, other), and defaultButton and
// cancelButton name the item numbers that get each role.
struct ButtonCase {
    const char* name;
    CFStringRef defaultText, cancelText, otherText;
    SInt16 defaultButton, cancelButton;
    // item:label:d(efault)/c(ancel), left to right
    std::vector<std::string> buttons;
};

class AlertButtons : public testing::TestWithParam<ButtonCase> {};

// Gives "item:label:flags", such as "2:Cancel:c"; an item that is both default and cancel shows
// "dc".
std::string describe(const plat::AlertButton& button) {
    return std::to_string(button.item) + ":" + button.label + ":" + (button.isDefault ? "d" : "") +
           (button.isCancel ? "c" : "");
}

// Starts from the defaults and overrides only the texts and button numbers; with no message given,
// the alert's message comes out empty.
TEST_P(AlertButtons, FollowTheSettings) {
    const ButtonCase& c = GetParam();
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.defaultText = c.defaultText;
    params.cancelText = c.cancelText;
    params.otherText = c.otherText;
    params.defaultButton = c.defaultButton;
    params.cancelButton = c.cancelButton;
    DialogRef dialog = nullptr;
    ASSERT_EQ(CreateStandardAlert(kAlertCautionAlert, CFSTR("Title"), nullptr, &params, &dialog),
              noErr);
    // The DialogRef handed out is the plat::Alert object itself, so the test can inspect its
    // buttons directly.
    auto* alert = reinterpret_cast<plat::Alert*>(dialog);
    std::vector<std::string> buttons;
    for (const plat::AlertButton& button : alert->buttons) buttons.push_back(describe(button));
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(alert->type, kAlertCautionAlert);
    EXPECT_EQ(alert->message, "");
}

// The standard buttons' words come from the bundle's strings table, as a user sees them.
[[maybe_unused]] const bool bundleFound =
    setenv("ZANTREL_BUNDLE", ZT_BUILD_DIR "/zantrel-unlock.resources", 1) == 0;
// Defined after bundleFound in the same file, and namespace-scope initialisers in one file run in
// order, so the bundle path is already set when these words are looked up.
const std::string ok = zt::test::en("OK");
const std::string cancel = zt::test::en("Cancel");

// Buttons are listed left to right, highest item first. In OwnTexts, item 2 (Keep) is the default
// and item 3 (Later) the cancel. A null default text still yields the OK label, and with both
// roles on item 1 that single button shows "dc".
INSTANTIATE_TEST_SUITE_P(
    Table, AlertButtons,
    testing::Values(
        ButtonCase{"Defaults", kAlertDefaultOKText, nullptr, nullptr, 1, 0, {"1:" + ok + ":d"}},
        ButtonCase{"StandardCancel",
                   kAlertDefaultOKText,
                   kAlertDefaultCancelText,
                   nullptr,
                   1,
                   2,
                   {"2:" + cancel + ":c", "1:" + ok + ":d"}},
        ButtonCase{"OwnTexts",
                   CFSTR("Erase"),
                   CFSTR("Keep"),
                   CFSTR("Later"),
                   2,
                   3,
                   {"3:Later:c", "2:Keep:d", "1:Erase:"}},
        ButtonCase{"NoDefaultText", nullptr, nullptr, nullptr, 1, 1, {"1:" + ok + ":dc"}}),
    [](const testing::TestParamInfo<ButtonCase>& info) { return info.param.name; });

// ^0 to ^3 in the texts become the parameter texts set by ParamText, converted from Mac OS Roman
// to UTF-8 when the alert is created. A null text becomes empty, while "^9" and a trailing lone
// "^" stay as written.
TEST(AlertCreation, CopiesTheTextsWithTheParameterTextsOfTheMoment) {
    const unsigned char ninety[] = {2, '9', '0'};
    const unsigned char umlaut[] = {3, 'M', 0x8A, 'r'};  // Mac OS Roman "Mär"
    const unsigned char five[] = {1, '5'};
    ParamText(ninety, umlaut, nullptr, nullptr);
    DialogRef dialog = nullptr;
    ASSERT_EQ(CreateStandardAlert(kAlertCautionAlert, CFSTR("^1: ^0 min^2^"), CFSTR("^0 ^3^9"),
                                  nullptr, &dialog),
              noErr);
    // Changing the parameter texts after creation must not touch the alert's copies.
    ParamText(five, five, five, five);
    auto* alert = reinterpret_cast<plat::Alert*>(dialog);
    EXPECT_EQ(alert->title, "M\xC3\xA4r: 90 min^");
    EXPECT_EQ(alert->message, "90 ^9");
    ASSERT_EQ(alert->buttons.size(), 1u);  // null settings: the defaults
}

// A null result pointer, a null title, unknown alert type 7 or record version 0 are each refused,
// and none of them writes a dialog.
TEST(AlertCreation, RefusesBadArguments) {
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    DialogRef dialog = nullptr;
    EXPECT_EQ(CreateStandardAlert(kAlertCautionAlert, CFSTR("T"), nullptr, &params, nullptr),
              paramErr);
    EXPECT_EQ(CreateStandardAlert(kAlertCautionAlert, nullptr, CFSTR("M"), &params, &dialog),
              paramErr);
    EXPECT_EQ(CreateStandardAlert(7, CFSTR("T"), nullptr, &params, &dialog), paramErr);
    params.version = 0;
    EXPECT_EQ(CreateStandardAlert(kAlertCautionAlert, CFSTR("T"), nullptr, &params, &dialog),
              paramErr);
    EXPECT_EQ(dialog, nullptr);
    DialogItemIndex item = 0;
    EXPECT_EQ(RunStandardAlert(nullptr, nullptr, &item), paramErr);
    int notAnAlert = 0;
    // A pointer that is not an alert is refused rather than run.
    EXPECT_EQ(RunStandardAlert(reinterpret_cast<DialogRef>(&notAnAlert), nullptr, &item), paramErr);
}

// The window's command handler runs an OK/Cancel alert and keeps the item hit.
DialogItemIndex itemHit = 0;
// Whether an alert was still on screen once RunStandardAlert returned; false means the run also
// took the alert down.
bool alertWasUp = false;

// Runs the OK/Cancel alert modally from inside the command handler. itemHit is reset first, so a
// value left by an earlier run can't pass.
OSStatus alertingHandler(EventHandlerCallRef, EventRef, void*) {
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.cancelText = kAlertDefaultCancelText;
    params.cancelButton = kAlertStdAlertCancelButton;
    DialogRef dialog = nullptr;
    CreateStandardAlert(kAlertCautionAlert, CFSTR("Erase?"), CFSTR("All of it \"now\""), &params,
                        &dialog);
    itemHit = 0;
    RunStandardAlert(dialog, nullptr, &itemHit);
    alertWasUp = plat::ui().alert != nullptr;
    return noErr;
}

// Gives the window a control 128, so that text and value input during the alert fails because an
// alert is on screen, not because the control is unknown.
void installAlertingHandler() {
    plat::Window& window = addWindow("Main", true, {{128, ControlKind::PasswordText}});
    InstallEventHandler(GetWindowEventTarget(plat::toRef(&window)),
                        NewEventHandlerUPP(alertingHandler), 1, kCommandEvents, nullptr, nullptr);
}

// The command brings up the alert, and "activate" is delivered while it is modal, with the alert
// still showing. "alert 2" then presses Cancel, item 2. setUtilityFront(false) puts this process
// behind first, so the activation shows a real move to front.
TEST(AlertRun, IsModalUntilDismissedWithOneOfItsButtons) {
    ScriptedRun run("command \"fgot\"\nactivate\nalert 2\n");
    installAlertingHandler();
    recordApplicationEvents();
    plat::setUtilityFront(false);
    EXPECT_EQ(run.runLoop(), 120);
    EXPECT_EQ(itemHit, 2);
    EXPECT_FALSE(alertWasUp);
    EXPECT_EQ(applicationEvents, Lines{"1 front alert"});  // delivered inside the alert
    EXPECT_EQ(run.transcript(),
              (Lines{"alert \"Erase?\" \"All of it \\\"now\\\"\"", "dismiss 2", "end-of-script"}));
}

struct AlertRefusalCase {
    const char* name;
    const char* action;
    const char* error;
};

class AlertRefusal : public testing::TestWithParam<AlertRefusalCase> {};

TEST_P(AlertRefusal, EndsTheRun) {
    const AlertRefusalCase& c = GetParam();
    ScriptedRun run(std::string("command \"fgot\"\n") + c.action + "\n");
    installAlertingHandler();
    EXPECT_EQ(run.runLoop(), 121);
    Lines transcript = run.transcript();
    ASSERT_EQ(transcript.size(), 2u);
    EXPECT_EQ(transcript[1], c.error);
}

// The alert has two buttons, so "alert 3" names none; any other input while the alert is up is
// rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, AlertRefusal,
    testing::Values(AlertRefusalCase{"NoSuchButton", "alert 3", "error 2 no such button"},
                    AlertRefusalCase{"Command", "command \"ok  \"", "error 2 alert on screen"},
                    AlertRefusalCase{"Text", "text 128 \"x\"", "error 2 alert on screen"},
                    AlertRefusalCase{"Value", "value 128 1", "error 2 alert on screen"}),
    [](const testing::TestParamInfo<AlertRefusalCase>& info) { return info.param.name; });

// ---- Timers ----------------------------------------------------------------------------------

Lines firings;

// Records the timer's name and the virtual clock's whole seconds, the nanoseconds divided down.
void recordFiring(EventLoopTimerRef, void* name) {
    firings.push_back(std::string(static_cast<const char*>(name)) + "@" +
                      std::to_string(plat::clock().now() / plat::kNanosPerSecond));
}

// A fires once at 2 s, B every second from 1 s, and C once at 2 s. At 2 s all three are due and
// fire in installation order: A, B, C.
TEST(Timers, FireInOrderOfDueTimeThenOfInstallation) {
    ScriptedRun run("wait 3\n");
    firings.clear();
    EventLoopTimerUPP record = NewEventLoopTimerUPP(recordFiring);
    static char a[] = "A", b[] = "B", c[] = "C";
    ASSERT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 2, 0, record, a, nullptr), noErr);
    ASSERT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 1, 1, record, b, nullptr), noErr);
    ASSERT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 2, 0, record, c, nullptr), noErr);
    EXPECT_EQ(run.runLoop(), 120);
    EXPECT_EQ(firings, (Lines{"B@1", "A@2", "B@2", "C@2", "B@3"}));
}

// A null callback, a pointer that is no event loop, and a null loop are each refused.
TEST(Timers, RefuseBadArguments) {
    int notALoop = 0;
    EventLoopTimerUPP record = NewEventLoopTimerUPP(recordFiring);
    EXPECT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 0, 1, nullptr, nullptr, nullptr),
              paramErr);
    EXPECT_EQ(InstallEventLoopTimer(reinterpret_cast<EventLoopRef>(&notALoop), 0, 1, record,
                                    nullptr, nullptr),
              paramErr);
    EXPECT_EQ(InstallEventLoopTimer(nullptr, 0, 1, record, nullptr, nullptr), paramErr);
}

// A one-second timer whose first firing runs a modal alert: it keeps firing inside the alert.
void alertingTimer(EventLoopTimerRef, void*) {
    // True when this firing happens while the alert opened by the first firing is still on screen.
    bool nested = plat::ui().alert != nullptr;
    firings.push_back(std::to_string(plat::clock().now() / plat::kNanosPerSecond) +
                      (nested ? " in alert" : ""));
    // Only the first firing opens the alert; nested firings, and any after the alert is gone, just
    // record.
    if (nested || firings.size() > 1)
        return;
    DialogRef dialog = nullptr;
    CreateStandardAlert(kAlertCautionAlert, CFSTR("Done"), nullptr, nullptr, &dialog);
    RunStandardAlert(dialog, nullptr, nullptr);
    firings.push_back("dismissed");
}

// The first firing at 0 s opens the alert. The script's "wait 2" passes inside it, so the timer
// fires at 1 s and 2 s nested. "alert 1" dismisses it, and the final wait gives the firing at 3 s.
TEST(Timers, FireAgainInsideAModalAlertRunByTheirOwnCallback) {
    ScriptedRun run("wait 2\nalert 1\nwait 1\n");
    firings.clear();
    InstallEventLoopTimer(GetCurrentEventLoop(), 0, kEventDurationSecond,
                          NewEventLoopTimerUPP(alertingTimer), nullptr, nullptr);
    EXPECT_EQ(run.runLoop(), 120);
    EXPECT_EQ(firings, (Lines{"0", "1 in alert", "2 in alert", "dismissed", "3"}));
    EXPECT_EQ(run.transcript(), (Lines{"alert \"Done\" \"\"", "dismiss 1", "end-of-script"}));
}

// ---- Notifications, parameter texts, the tick count, tasks -----------------------------------

TEST(Notifications, PostAndRemoveOncePerRequest) {
    // Posting the same request twice fails, removing an unposted one gives -299, and a request
    // whose qType is not nmType is refused. Only successful calls write a line, and a request
    // without text shows an empty notice.
    ScriptedRun run("");
    unsigned char text[] = {5, 'C', 'a', 'f', 0x8E, '!'};  // Mac OS Roman "Café!"
    NMRec request{};
    request.qType = nmType;
    request.nmStr = text;
    NMRec silent{};
    silent.qType = nmType;
    NMRec wrongType{};

    EXPECT_EQ(NMInstall(&request), noErr);
    EXPECT_NE(NMInstall(&request), noErr);  // already posted
    EXPECT_EQ(NMRemove(&request), noErr);
    EXPECT_EQ(NMRemove(&request), -299);  // no longer posted
    EXPECT_EQ(NMRemove(&silent), -299);   // never posted
    EXPECT_EQ(NMInstall(&silent), noErr);
    EXPECT_NE(NMInstall(&wrongType), noErr);
    EXPECT_EQ(NMInstall(nullptr), paramErr);
    EXPECT_EQ(NMRemove(nullptr), paramErr);
    EXPECT_EQ(run.transcript(), (Lines{"notify \"Caf\xC3\xA9!\"", "unnotify", "notify \"\""}));
}

// NumToString writes a Pascal string, a length byte then the digits. The 0xFF prefill means the
// length byte must come from the call, and LONG_MIN shows the most negative value comes out whole.
TEST(ParameterTexts, NumbersBecomeDecimalText) {
    const std::pair<long, std::string> table[] = {
        {0, "0"}, {546, "546"}, {-7, "-7"}, {LONG_MIN, std::to_string(LONG_MIN)}};
    for (const auto& [number, text] : table) {
        Str255 out;
        std::memset(out, 0xFF, sizeof out);
        NumToString(number, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), out[0]), text);
    }
}

// Ticks are the start count plus whole sixtieths of elapsed seconds, modulo 2^32. For example,
// 0.0166 s is just under 1/60 and gives 0, and 2^32 - 1800 plus 60 s (3600 ticks) wraps round to
// 1800.
TEST(Ticks, CountSixtyASecondFromTheMachinesStartModulo2To32) {
    struct Case {
        UInt32 start;
        double seconds;
        UInt32 ticks;
    };
    const Case table[] = {{0, 0, 0},
                          {100, 1, 160},
                          {0, 0.5, 30},
                          {0, 1.0 / 60, 1},
                          {0, 0.0166, 0},
                          {4294967296u - 1800, 60, 1800},
                          {7, 3600 * 24, 7 + 60 * 3600 * 24}};
    for (const Case& c : table) {
        // A fresh virtual clock for each row, so no elapsed time carries over between rows.
        plat::Clock* clock = plat::makeVirtualClock();
        plat::installClock(clock);
        clock->setStartTicks(c.start);
        clock->advanceTo(plat::secondsToNanos(c.seconds));
        EXPECT_EQ(TickCount(), c.ticks) << c.start << " + " << c.seconds << " s";
    }
}

// ran is a static atomic because the captureless lambda must reach it and it is written from the
// task's own thread. When the machine spec sets mpCreateTaskError, creation returns that status,
// leaves task null and never runs the entry.
TEST(Tasks, RunTheEntryOnAThreadOfItsOwnUnlessTheMachineForbids) {
    static std::atomic<int> ran{0};
    auto entry = [](void* parameter) -> OSStatus {
        ran.store(*static_cast<int*>(parameter));
        return noErr;
    };
    int parameter = 42;
    MPTaskID task = nullptr;

    // The virtual clock's settle() is what waits for a started task to end before the checks.
    plat::installClock(plat::makeVirtualClock());
    plat::MachineSpec forbidding;
    forbidding.mpCreateTaskError = -29294;
    plat::installMachine(forbidding);
    EXPECT_EQ(MPCreateTask(entry, &parameter, 0, nullptr, nullptr, nullptr, 0, &task), -29294);
    plat::clock().settle();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(task, nullptr);

    plat::installMachine(plat::MachineSpec{});
    EXPECT_EQ(MPCreateTask(entry, &parameter, 0, nullptr, nullptr, nullptr, 0, &task), noErr);
    plat::clock().settle();  // the virtual clock waits for the task to end
    EXPECT_EQ(ran.load(), 42);
    EXPECT_NE(task, nullptr);
    // A null entry is refused with paramErr.
    EXPECT_EQ(MPCreateTask(nullptr, &parameter, 0, nullptr, nullptr, nullptr, 0, &task), paramErr);
}

}  // namespace
