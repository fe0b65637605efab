#include "flows/CautionAlert.h"

#include "flows/LocalizedText.h"

OSStatus RunCautionAlertWithText(CFStringRef title, CFStringRef message, Boolean withCancel,
                                 DialogItemIndex* itemHit) {
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.movable = false;
    params.helpButton = false;
    params.otherText = nullptr;
    params.defaultButton = kAlertStdAlertOKButton;
    if (withCancel) {
        params.defaultText = kAlertDefaultOKText;
        params.cancelText = kAlertDefaultCancelText;
        params.cancelButton = kAlertStdAlertCancelButton;
    } else {
        params.cancelText = nullptr;
        params.cancelButton = 0;
    }

    DialogRef alert = nullptr;
    OSStatus err = CreateStandardAlert(kAlertCautionAlert, title, message, &params, &alert);
    CFRelease(title);
    CFRelease(message);
    if (err != noErr)
        return err;
    *itemHit = 0;
    return RunStandardAlert(alert, nullptr, itemHit);
}

OSStatus RunCautionAlert(CFStringRef titleKey, CFStringRef messageKey) {
    DialogItemIndex itemHit = 0;
    return RunCautionAlertWithText(CopyLocalizedText(titleKey), CopyLocalizedText(messageKey),
                                   false, &itemHit);
}

Boolean RunDestructiveConfirmAlert(CFStringRef title, CFStringRef message, CFStringRef confirmKey) {
    return RunDestructiveChoiceAlert(title, message, confirmKey, nullptr) == kAlertStdAlertOKButton;
}

// otherKey may be null: no third button.
DialogItemIndex RunDestructiveChoiceAlert(CFStringRef title, CFStringRef message,
                                          CFStringRef confirmKey, CFStringRef otherKey) {
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.movable = false;
    params.helpButton = false;
    CFStringRef confirmText = CopyLocalizedText(confirmKey);
    CFStringRef otherText = otherKey != nullptr ? CopyLocalizedText(otherKey) : nullptr;
    params.otherText = otherText;
    params.defaultText = confirmText;
    params.cancelText = kAlertDefaultCancelText;
    params.defaultButton = kAlertStdAlertCancelButton;
    params.cancelButton = kAlertStdAlertCancelButton;

    DialogRef alert = nullptr;
    OSStatus err = CreateStandardAlert(kAlertCautionAlert, title, message, &params, &alert);
    CFRelease(title);
    CFRelease(message);
    CFRelease(confirmText);
    if (otherText != nullptr)
        CFRelease(otherText);
    if (err != noErr)
        return 0;
    DialogItemIndex itemHit = 0;
    err = RunStandardAlert(alert, nullptr, &itemHit);
    return err == noErr ? itemHit : 0;
}

Boolean RunCautionConfirmAlert(CFStringRef titleKey, CFStringRef messageKey) {
    DialogItemIndex itemHit = 0;
    OSStatus err = RunCautionAlertWithText(CopyLocalizedText(titleKey),
                                           CopyLocalizedText(messageKey), true, &itemHit);
    return err == noErr && itemHit == kAlertStdAlertOKButton;
}
