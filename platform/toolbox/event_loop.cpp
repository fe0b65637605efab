// The application event loop: RunApplicationEventLoop, QuitApplicationEventLoop, and the
// application of the user's input to the windows and the application.
#include "toolbox/event_loop.h"

#include <string>

#include "Carbon.h"
#include "clock.h"
#include "memory_guard.h"
#include "toolbox/event_targets.h"
#include "toolbox/processes.h"
#include "toolbox/timers.h"

namespace plat {

namespace {

bool quitRequested = false;

EventTargetObject& commandTarget() {
    Window* front = ui().frontWindow();
    return front ? windowTarget(*front) : applicationTarget();
}

// The control the input names in the front visible window, or null after rejecting it.
Control* inputControl(const UserInput& input) {
    Window* front = ui().frontWindow();
    Control* control = front ? findControl(*front, input.controlId) : nullptr;
    if (!control)
        frontEnd().inputRejected(("unknown control " + std::to_string(input.controlId)).c_str());
    return control;
}

void reject(const char* problem, SInt32 controlId) {
    frontEnd().inputRejected(("control " + std::to_string(controlId) + " " + problem).c_str());
}

void setText(const UserInput& input) {
    Control* control = inputControl(input);
    if (!control)
        return;
    if (control->kind == ControlKind::EditText || control->kind == ControlKind::PasswordText)
        control->text.assign(input.text.view());
    else
        reject("takes no text", input.controlId);
}

void setValue(const UserInput& input) {
    Control* control = inputControl(input);
    if (!control)
        return;
    if (control->kind == ControlKind::Checkbox)
        control->value = input.value;
    else
        reject("takes no value", input.controlId);
}

void sendApplicationEvent(UInt32 kind) {
    EventObject event = makeApplicationEvent(kind);
    sendEvent(applicationTarget(), event);
}

}  // namespace

std::optional<UserInput> waitForInput(const std::function<bool()>& stop) {
    clock().settle();
    fireDueTimers(stop);
    if (stop && stop())
        return std::nullopt;
    return frontEnd().nextInput(nextTimerDue());
}

void applyInput(const UserInput& input) {
    switch (input.kind) {
        case UserInput::Kind::Command: {
            EventObject event = makeCommandEvent(input.command);
            sendEvent(commandTarget(), event);
            break;
        }
        case UserInput::Kind::SetText:
            setText(input);
            break;
        case UserInput::Kind::SetValue:
            setValue(input);
            break;
        case UserInput::Kind::Activate:
            setUtilityFront(true);
            sendApplicationEvent(kEventAppActivated);
            break;
        case UserInput::Kind::Deactivate:
            setUtilityFront(false);
            sendApplicationEvent(kEventAppDeactivated);
            break;
        case UserInput::Kind::Timeout:
        case UserInput::Kind::DismissAlert:
            break;
    }
}

}  // namespace plat

// Runs until QuitApplicationEventLoop has been called and the handler or timer callback that
// called it has returned: timers fire when due, and the user's input goes to the front
// visible window or the application.
void RunApplicationEventLoop() {
    auto quitting = [] { return plat::quitRequested; };
    while (std::optional<plat::UserInput> input = plat::waitForInput(quitting)) {
        if (input->kind == plat::UserInput::Kind::DismissAlert)
            plat::frontEnd().inputRejected("no alert on screen");
        else
            plat::applyInput(*input);
        // A handler of the person's input may have worked on the password; a timer's wake-up
        // (once a second during an erase) handles none.
        if (input->kind != plat::UserInput::Kind::Timeout)
            plat::burnStack();
        if (plat::quitRequested)
            break;
    }
    plat::quitRequested = false;
    plat::wipeTypedTexts();  // the run is over: nothing typed is needed any more
}

// Asks the running event loop to end once the current handler or callback has returned.
void QuitApplicationEventLoop() {
    plat::quitRequested = true;
    plat::frontEnd().quitRequested();
}
