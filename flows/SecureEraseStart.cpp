#include "flows/SecureEraseStart.h"

#include <cstdio>
#include <cstring>

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "flows/CautionAlert.h"
#include "flows/DriveErrorAlert.h"
#include "flows/EraseProgress.h"
#include "flows/LocalizedText.h"

static const unsigned char kEmptyParamText[1] = {0};

SInt16 SaturatedProduct16(SInt32 a, SInt32 b) {
    SInt32 product = a * b;
    if (product > 32767)
        return 32767;
    if (product < -32768)
        return -32768;
    return SInt16(product);
}

OSStatus StartSecureErase() {
    Boolean confirmed = EraseWarningAlert();
    global.eraseInProgress = confirmed;
    if (!confirmed)
        return noErr;

    global.taskParams.result = noErr;
    global.taskParams.done = &gDone;
    MPTaskID task = nullptr;
    OSStatus err = MPCreateTask(SecureEraseCommandHandler, &global.taskParams, 0, nullptr, nullptr,
                                nullptr, 0, &task);
    if (err != noErr) {
        printf(" MPCreateTask: %ld.\n", long(err));
        return err;
    }

    InstallEventLoopTimer(GetCurrentEventLoop(), 0, kEventDurationSecond,
                          NewEventLoopTimerUPP(doIdle), nullptr, nullptr);
    HideWindow(global.mainWindow);
    global.startTicks = TickCount();
    global.eraseTime = SaturatedProduct16(global.eraseTime, 60);  // minutes to seconds

    ControlID id = {kControlSignature, kProgressBarID};
    GetControlByID(global.eraseWindow, &id, &global.progressBar);
    SetControlMaximum(global.progressBar, global.eraseTime);
    id.id = kEstimatedTextID;
    GetControlByID(global.eraseWindow, &id, &global.estimatedText);
    ShowWindow(global.eraseWindow);
    return noErr;
}

Boolean EraseWarningAlert() {
    // The whole status: a driver's code cut to 16 bits could read as noErr or as another code.
    OSStatus err = GetSecureEraseTime(&global.eraseTime);

    // A drive that cannot be erased as things stand says why instead of being warned about.
    CFStringRef errorTitleKey = nullptr;
    CFStringRef errorMessageKey = nullptr;
    if (GetDriveErrorAlertKeys(err, &errorTitleKey, &errorMessageKey)) {
        RunCautionAlert(errorTitleKey, errorMessageKey);
        return false;
    }

    CFMutableStringRef message = CFStringCreateMutable(kCFAllocatorDefault, 0);

    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.movable = false;
    params.helpButton = false;
    params.defaultText = kAlertDefaultOKText;
    params.cancelText = kAlertDefaultCancelText;
    params.cancelButton = kAlertStdAlertCancelButton;

    if (err == noErr) {
        global.eraseTime = SaturatedProduct16(global.eraseTime, 2);  // two-minute units to minutes
        Str255 minutes;
        NumToString(global.eraseTime, minutes);
        ParamText(minutes, kEmptyParamText, kEmptyParamText, kEmptyParamText);
    }

    CFStringRef title = CopyLocalizedText(kWarnStringKey);
    CFStringRef text = CopyLocalizedText(kExplanationStringKey);
    CFStringAppend(message, text);
    CFRelease(text);
    if (global.eraseTime > 0) {
        text = CopyLocalizedText(kTimeRequiredKey);
        CFStringAppend(message, text);
        CFRelease(text);
    }

    DialogRef alert = nullptr;
    OSStatus status = CreateStandardAlert(kAlertCautionAlert, title, message, &params, &alert);
    CFRelease(title);
    CFRelease(message);
    if (status != noErr)
        return false;

    DialogItemIndex itemHit = 0;
    if (RunStandardAlert(alert, nullptr, &itemHit) != noErr)
        return false;
    return itemHit == kAlertStdAlertOKButton;
}

OSStatus GetSecureEraseTime(SInt16* eraseTime) {
    io_iterator_t iterator = 0;
    kern_return_t result = MyFindATASecurityDevices(&iterator);
    if (result != 0) {
        *eraseTime = 0;  // unknown
        return result;
    }

    SecurityStatus status;
    std::memset(&status, 0, sizeof(status));
    result = GetATASecurityStatus(iterator, &status);
    printf("status.secureEraseTime %d\n", int(status.secureEraseTime));
    if (result != 0)
        *eraseTime = 0;
    else
        *eraseTime = status.secureEraseTime > 32767 ? 32767 : SInt16(status.secureEraseTime);
    IOObjectRelease(iterator);
    return result;
}

OSStatus SecureEraseCommandHandler(void* parameter) {
    EraseTaskParams* params = static_cast<EraseTaskParams*>(parameter);
    io_iterator_t iterator = 0;
    kern_return_t result = MyFindATASecurityDevices(&iterator);
    if (result == 0) {
        result = SecureEraseATASecurityDevice(iterator);
        IOObjectRelease(iterator);
    }
    params->result = result;
    params->done->store(1, std::memory_order_release);
    return result;
}
