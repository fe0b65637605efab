// Standard alerts: GetStandardAlertDefaultParams, CreateStandardAlert, RunStandardAlert.
#include <algorithm>
#include <vector>

#include "Carbon.h"
#include "bundle.h"
#include "front_end.h"
#include "param_text.h"
#include "toolbox/event_loop.h"
#include "toolbox/utf8_text.h"

namespace plat {

namespace {

// Alerts created and not yet run; RunStandardAlert accepts only these.
std::vector<Alert*>& createdAlerts() {
    static auto* alerts = new std::vector<Alert*>;
    return *alerts;
}

// kAlertDefaultOKText, kAlertDefaultCancelText and kAlertDefaultOtherText are one marker.
bool isStandardText(CFStringRef text) {
    return text == kAlertDefaultOKText;
}

// A button's label: the given text, or the platform's own word for the standard text.
std::string buttonLabel(CFStringRef text, const char* standardWord) {
    return isStandardText(text) ? localizedText(standardWord) : utf8Of(text);
}

bool hasButton(const Alert& alert, DialogItemIndex item) {
    return std::any_of(alert.buttons.begin(), alert.buttons.end(),
                       [item](const AlertButton& button) { return button.item == item; });
}

// The alert's own loop: timers fire and activations are delivered, everything else the user
// does is refused, until a dismissal with one of its buttons.
DialogItemIndex runAlertLoop(const Alert& alert) {
    for (;;) {
        UserInput input = *waitForInput(nullptr);
        switch (input.kind) {
            case UserInput::Kind::DismissAlert:
                if (hasButton(alert, input.item))
                    return input.item;
                frontEnd().inputRejected("no such button");
                break;
            case UserInput::Kind::Activate:
            case UserInput::Kind::Deactivate:
            case UserInput::Kind::Timeout:
                applyInput(input);
                break;
            case UserInput::Kind::Command:
            case UserInput::Kind::SetText:
            case UserInput::Kind::SetValue:
                frontEnd().inputRejected("alert on screen");
                break;
        }
    }
}

}  // namespace

}  // namespace plat

// The settings the utility starts from: not movable, no help button, one default button with
// the standard OK text and no button that answers the cancel keys, the default position.
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* param, UInt32 version) {
    if (!param || version != kStdCFStringAlertVersionOne)
        return paramErr;
    *param = AlertStdCFStringAlertParamRec{};
    param->version = kStdCFStringAlertVersionOne;
    param->movable = false;
    param->helpButton = false;
    param->defaultText = kAlertDefaultOKText;
    param->cancelText = nullptr;
    param->otherText = nullptr;
    param->defaultButton = kAlertStdAlertOKButton;
    param->cancelButton = 0;
    param->position = kWindowDefaultPosition;
    param->flags = 0;
    return noErr;
}

// A standard alert, not yet shown. Title and message are copied with ^0..^3 replaced by the
// parameter texts now in force; a null message is empty, null settings are the defaults. The
// buttons, left to right as shown: Other (item 3) when otherText is set, Cancel (item 2) when
// cancelText is set, OK (item 1) always (a null defaultText gives the standard OK text).
OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert) {
    if (!outAlert || !error || alertType < kAlertStopAlert || alertType > kAlertPlainAlert)
        return paramErr;
    AlertStdCFStringAlertParamRec settings;
    GetStandardAlertDefaultParams(&settings, kStdCFStringAlertVersionOne);
    if (param) {
        if (param->version != kStdCFStringAlertVersionOne)
            return paramErr;
        settings = *param;
    }

    auto* alert = new plat::Alert;
    alert->type = alertType;
    alert->title = plat::substituteParamTexts(plat::utf8Of(error));
    alert->message = plat::substituteParamTexts(plat::utf8Of(explanation));
    if (settings.otherText)
        alert->buttons.push_back(
            {kAlertStdAlertOtherButton, plat::buttonLabel(settings.otherText, "Other")});
    if (settings.cancelText)
        alert->buttons.push_back(
            {kAlertStdAlertCancelButton, plat::buttonLabel(settings.cancelText, "Cancel")});
    alert->buttons.push_back({kAlertStdAlertOKButton,
                              settings.defaultText ? plat::buttonLabel(settings.defaultText, "OK")
                                                   : plat::localizedText("OK")});
    for (plat::AlertButton& button : alert->buttons) {
        button.isDefault = button.item == settings.defaultButton;
        button.isCancel = button.item == settings.cancelButton;
    }
    plat::createdAlerts().push_back(alert);
    *outAlert = reinterpret_cast<DialogRef>(alert);
    return noErr;
}

// Shows the alert modally: timers keep firing and activations are delivered while it is up.
// Returns once the user has dismissed it with one of its buttons, then disposes of it.
OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP, DialogItemIndex* outItemHit) {
    auto* alert = reinterpret_cast<plat::Alert*>(inAlert);
    auto& created = plat::createdAlerts();
    auto found = std::find(created.begin(), created.end(), alert);
    if (!alert || found == created.end())
        return paramErr;
    created.erase(found);

    plat::Alert* previous = plat::ui().alert;  // an alert run from inside another one's loop
    plat::ui().alert = alert;
    plat::frontEnd().alertShown(*alert);
    DialogItemIndex item = plat::runAlertLoop(*alert);
    plat::frontEnd().alertDismissed(*alert, item);
    plat::ui().alert = previous;
    delete alert;
    if (outItemHit)
        *outItemHit = item;
    return noErr;
}
