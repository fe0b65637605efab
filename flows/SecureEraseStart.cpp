#include "flows/SecureEraseStart.h"

#include <bridge_errors.h>

#include <cstdio>
#include <cstring>

#include "app/ExitStatus.h"
#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "flows/CautionAlert.h"
#include "flows/DriveErrorAlert.h"
#include "flows/EraseProgress.h"
#include "flows/LocalizedText.h"
#include "flows/MasterPasswordWindow.h"

static const unsigned char kEmptyParamText[1] = {0};

SInt32 SaturatedProduct32(SInt32 a, SInt32 b) {
    SInt64 product = SInt64(a) * SInt64(b);
    if (product > 0x7FFFFFFF)
        return 0x7FFFFFFF;
    if (product < -SInt64(0x80000000))
        return SInt32(-SInt64(0x80000000));
    return SInt32(product);
}

OSStatus StartSecureErase() {
    global.eraseInProgress = 0;
    if (!EraseWarningAlert()) {
        ForgetEraseMasterPassword();
        return noErr;
    }

    global.taskParams.result = noErr;
    global.taskParams.done = &gDone;
    MPTaskID task = nullptr;
    OSStatus err = MPCreateTask(SecureEraseCommandHandler, &global.taskParams, 0, nullptr, nullptr,
                                nullptr, 0, &task);
    if (err != noErr) {
        printf(" MPCreateTask: %ld.\n", long(err));
        global.exitStatus = kExitEraseNotStarted;
        ForgetEraseMasterPassword();
        RunCautionAlert(kEraseNotStartedKey, kEraseNotStartedDescKey);
        return err;
    }
    global.eraseInProgress = 1;
    global.barIndeterminate = 0;

    InstallEventLoopTimer(GetCurrentEventLoop(), 0, kEventDurationSecond,
                          NewEventLoopTimerUPP(doIdle), nullptr, nullptr);
    HideWindow(global.mainWindow);
    global.startTicks = TickCount();
    global.eraseTime = SaturatedProduct32(global.eraseTime, 60);  // minutes to seconds

    ControlID id = {kControlSignature, kProgressBarID};
    GetControlByID(global.eraseWindow, &id, &global.progressBar);
    SetControl32BitMaximum(global.progressBar, global.eraseTime);
    id.id = kEstimatedTextID;
    GetControlByID(global.eraseWindow, &id, &global.estimatedText);
    ShowWindow(global.eraseWindow);
    return noErr;
}

Boolean EraseWarningAlert() {
    // The whole status: a driver's code cut to 16 bits could read as noErr or as another code.
    Boolean enhancedOffered = false;
    OSStatus err = GetSecureEraseTime(&global.eraseTime, global.driveNames,
                                      &global.enhancedEraseTime, &enhancedOffered);
    global.enhancedEraseOffered = enhancedOffered;
    global.eraseEnhanced = 0;

    // A drive that needs a master password the utility does not have: the person may type it,
    // and is warned once it is there. Nothing has been asked of a drive but its status.
    if (err == kZTReturnNeedsMasterPassword && !global.eraseMasterGiven) {
        ShowMasterPasswordWindow();
        return false;
    }

    // No drive, or a drive that cannot be erased as things stand: the person is told why
    // instead of being warned about an erase.
    CFStringRef errorTitleKey = kNoDeviceErrorKey;
    CFStringRef errorMessageKey = kNoDeviceErrorDescKey;
    if (err == kIOReturnNoDevice || GetDriveErrorAlertKeys(err, &errorTitleKey, &errorMessageKey)) {
        global.exitStatus = kExitEraseFailed;
        RunCautionAlert(errorTitleKey, errorMessageKey);
        return false;
    }

    CFMutableStringRef message = CFStringCreateMutable(kCFAllocatorDefault, 0);

    // ^0: the estimate in minutes, when it was read; ^1: the drives the erase acts on; ^2: the
    // enhanced erase's estimate in minutes, where every drive offers it.
    Str255 minutes;
    Str255 enhancedMinutes;
    minutes[0] = 0;
    enhancedMinutes[0] = 0;
    if (err == noErr) {
        global.eraseTime = SaturatedProduct32(global.eraseTime, 2);  // two-minute units to minutes
        NumToString(global.eraseTime, minutes);
        global.enhancedEraseTime = SaturatedProduct32(global.enhancedEraseTime, 2);
        if (global.enhancedEraseOffered)
            NumToString(global.enhancedEraseTime, enhancedMinutes);
    }
    ParamText(minutes, global.driveNames, enhancedMinutes, kEmptyParamText);

    CFStringRef title = CopyLocalizedText(kWarnStringKey);
    AppendLocalizedText(message, kExplanationStringKey);
    if (global.eraseTime > 0)
        AppendLocalizedText(message, kTimeRequiredKey);
    if (global.enhancedEraseOffered) {
        AppendLocalizedText(message, kEnhancedEraseOfferedKey);
        if (global.enhancedEraseTime > 0)
            AppendLocalizedText(message, kEnhancedTimeRequiredKey);
    }
    if (global.driveNames[0] > 0)
        AppendLocalizedText(message, kEraseDriveNamesKey);

    if (!global.enhancedEraseOffered)
        return RunDestructiveConfirmAlert(title, message, kEraseButtonKey);

    // The enhanced erase as the third button; the progress counts down the chosen estimate.
    DialogItemIndex itemHit =
        RunDestructiveChoiceAlert(title, message, kEraseButtonKey, kEnhancedEraseButtonKey);
    if (itemHit == kAlertStdAlertOtherButton) {
        global.eraseEnhanced = 1;
        global.eraseTime = global.enhancedEraseTime;
        return true;
    }
    return itemHit == kAlertStdAlertOKButton;
}

OSStatus GetSecureEraseTime(SInt32* eraseTime, Str255 driveNames, SInt32* enhancedEraseTime,
                            Boolean* enhancedOffered) {
    io_iterator_t iterator = 0;
    driveNames[0] = 0;
    if (enhancedEraseTime != nullptr)
        *enhancedEraseTime = 0;
    if (enhancedOffered != nullptr)
        *enhancedOffered = false;
    kern_return_t result = MyFindATASecurityDevices(&iterator);
    if (result != 0) {
        *eraseTime = 0;  // unknown
        return result;
    }

    SecurityStatus status;
    std::memset(&status, 0, sizeof(status));
    Boolean offered = false;
    result = GetATASecurityStatusAndNames(iterator, &status, driveNames, global.eraseMasterGiven,
                                          &offered);
    printf("status.secureEraseTime %d\n", int(status.secureEraseTime));
    if (offered)
        printf("status.enhancedEraseTime %d\n", int(status.enhancedEraseTime));
    *eraseTime = result != 0 ? 0 : SInt32(status.secureEraseTime);
    if (enhancedEraseTime != nullptr)
        *enhancedEraseTime = result != 0 ? 0 : SInt32(status.enhancedEraseTime);
    if (enhancedOffered != nullptr)
        *enhancedOffered = offered;
    IOObjectRelease(iterator);
    return result;
}

OSStatus SecureEraseCommandHandler(void* parameter) {
    EraseTaskParams* params = static_cast<EraseTaskParams*>(parameter);
    io_iterator_t iterator = 0;
    kern_return_t result = MyFindATASecurityDevices(&iterator);
    if (result == 0) {
        result = SecureEraseATASecurityDevice(
            iterator, global.eraseMasterGiven ? global.eraseMasterBlock : nullptr,
            global.eraseEnhanced);
        IOObjectRelease(iterator);
    }
    ForgetEraseMasterPassword();
    params->result = result;
    params->done->store(1, std::memory_order_release);
    return result;
}
