#include "flows/CompletionNotice.h"

#include "app/ExitStatus.h"
#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "flows/CautionAlert.h"
#include "flows/DriveErrorAlert.h"
#include "flows/LocalizedText.h"

void doPrepareNotificationStructure() {
    // Never released: the request points into this string's storage for the whole run.
    CFStringRef bringToFront = CopyLocalizedText(kBringToFrontKey);
    ConstStr255Param text = CFStringGetPascalStringPtr(bringToFront, CFStringGetSystemEncoding());

    global.notification.qType = nmType;
    global.notification.nmMark = 1;
    global.notification.nmIcon = nullptr;
    global.notification.nmSound = nullptr;
    global.notification.nmStr = const_cast<StringPtr>(text);
    global.notification.nmResp = nullptr;
    global.notification.nmRefCon = 0;
}

void doNotifyUser() {
    ProcessSerialNumber frontPSN;
    Boolean inFront = false;
    GetFrontProcess(&frontPSN);
    SameProcess(&frontPSN, &global.appPSN, &inFront);

    if (inFront) {
        doDisplayMessageToUser();
    } else {
        NMInstall(&global.notification);
        global.notificationPosted = 1;
    }
}

OSStatus appEventHandler(EventHandlerCallRef, EventRef event, void*) {
    if (GetEventClass(event) != kEventClassApplication || GetEventKind(event) != kEventAppActivated)
        return eventNotHandledErr;
    if (global.notificationPosted == 1)
        doDisplayMessageToUser();
    return noErr;
}

void doDisplayMessageToUser() {
    if (global.notificationPosted == 1) {
        NMRemove(&global.notification);
        global.notificationPosted = 0;
    }

    // The worker has finished (gDone was seen), so its outcome is settled. A failure says why
    // when the driver's code has an alert of its own, and with several drives names each one
    // the erase failed on. A refusal by the drive is a refusal of the master password, the
    // only password the erase sends.
    OSStatus result = global.taskParams.result;
    OSStatus err = noErr;
    if (result == noErr)
        err = RunCautionAlert(kSecureEraseCompleteKey, kSecureEraseInfoKey);
    else if (result == kIOReturnNotPermitted)
        err = RunDriveErrorAlertNamingDrives(result, kMasterPasswordRefusedKey,
                                             kMasterPasswordRefusedDescKey, kDrivesNotErasedKey,
                                             kDrivesErasedKey);
    else
        err =
            RunDriveErrorAlertNamingDrives(result, kSecureEraseFailedKey, kSecureEraseFailedInfoKey,
                                           kDrivesNotErasedKey, kDrivesErasedKey);
    if (err != noErr)
        return;

    kern_return_t mounted = MountTheDrive();
    if (result != noErr)
        global.exitStatus = kExitEraseFailed;
    else
        global.exitStatus = mounted == 0 ? kExitSucceeded : kExitEraseNotMounted;
    QuitApplicationEventLoop();
}

kern_return_t MountTheDrive() {
    io_iterator_t iterator = 0;
    kern_return_t result = MyFindATASecurityDevices(&iterator);
    if (result != 0)
        return result;
    result = SendATASecurityMount(iterator);
    IOObjectRelease(iterator);
    return result;
}
