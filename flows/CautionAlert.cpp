#include "flows/CautionAlert.h"

#include "flows/LocalizedText.h"

OSStatus RunCautionAlert(CFStringRef titleKey, CFStringRef messageKey) {
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.movable = false;
    params.helpButton = false;
    params.cancelText = nullptr;
    params.otherText = nullptr;
    params.defaultButton = kAlertStdAlertOKButton;
    params.cancelButton = 0;

    CFStringRef title = CopyLocalizedText(titleKey);
    CFStringRef message = CopyLocalizedText(messageKey);
    DialogRef alert = nullptr;
    OSStatus err = CreateStandardAlert(kAlertCautionAlert, title, message, &params, &alert);
    CFRelease(title);
    CFRelease(message);
    if (err != noErr)
        return err;

    DialogItemIndex itemHit = 0;
    return RunStandardAlert(alert, nullptr, &itemHit);
}

Boolean RunCautionConfirmAlert(CFStringRef titleKey, CFStringRef messageKey) {
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.movable = false;
    params.helpButton = false;
    params.defaultText = kAlertDefaultOKText;
    params.cancelText = kAlertDefaultCancelText;
    params.otherText = nullptr;
    params.defaultButton = kAlertStdAlertOKButton;
    params.cancelButton = kAlertStdAlertCancelButton;

    CFStringRef title = CopyLocalizedText(titleKey);
    CFStringRef message = CopyLocalizedText(messageKey);
    DialogRef alert = nullptr;
    OSStatus err = CreateStandardAlert(kAlertCautionAlert, title, message, &params, &alert);
    CFRelease(title);
    CFRelease(message);
    if (err != noErr)
        return false;

    DialogItemIndex itemHit = 0;
    if (RunStandardAlert(alert, nullptr, &itemHit) != noErr)
        return false;
    return itemHit == kAlertStdAlertOKButton;
}
