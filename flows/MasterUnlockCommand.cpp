#include "flows/MasterUnlockCommand.h"

#include "app/ExitStatus.h"
#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "flows/CautionAlert.h"
#include "flows/DriveErrorAlert.h"
#include "flows/MasterPasswordWindow.h"
#include "flows/UnlockCommand.h"

// The master password, masterBlock or (null) the one each driver holds, to every drive that
// can take it, then the mount. Success ends the run as an unlock does; the result otherwise.
static kern_return_t SendMasterUnlock(const UInt8* masterBlock) {
    io_iterator_t iterator = 0;
    kern_return_t result = MyFindATASecurityDevices(&iterator);
    if (result == 0) {
        result = UnlockWithMasterPasswordATASecurityDevices(iterator, masterBlock);
        IOObjectRelease(iterator);
    }
    if (result == 0) {
        global.exitStatus = kExitSucceeded;
        QuitApplicationEventLoop();
    }
    return result;
}

// The alert of a master unlock that failed: no drive, or the refusal with the drives named.
static void TellMasterUnlockFailed(kern_return_t result, CFStringRef refusedDescKey) {
    if (result == kIOReturnNoDevice)
        RunCautionAlert(kNoDeviceErrorKey, kNoDeviceErrorDescKey);
    else
        RunDriveErrorAlertNamingDrives(result, kMasterPasswordRefusedKey, refusedDescKey,
                                       kDrivesNotUnlockedKey, kDrivesUnlockedKey);
}

// The unlock with the master password the person gave in a file, held by every driver: nothing
// is typed. A refusal says it was the file's, and that it cost an attempt.
static OSStatus UnlockWithGivenMasterPassword() {
    kern_return_t result = SendMasterUnlock(nullptr);
    if (result == 0)
        return noErr;
    SysBeep(0);
    global.exitStatus = kExitUnlockFailed;
    TellMasterUnlockFailed(result, kMasterFileUnlockRefusedDescKey);
    return noErr;
}

OSStatus StartMasterUnlock() {
    io_iterator_t iterator = 0;
    Boolean givenByAll = false;
    kern_return_t result = MyFindATASecurityDevices(&iterator);
    if (result == 0) {
        result = CheckMasterUnlockATASecurityDevices(iterator, &givenByAll);
        IOObjectRelease(iterator);
    }
    // A drive that cannot take the master password does not keep it from the others.
    const bool noneCanTakeIt = result != 0 && global.driveFailureCount >= global.drivesReached;
    if (result == kIOReturnNoDevice || noneCanTakeIt)
        SysBeep(0);
    if (result == kIOReturnNoDevice) {
        global.exitStatus = kExitUnlockFailed;
        RunCautionAlert(kNoDeviceErrorKey, kNoDeviceErrorDescKey);
        return noErr;
    }
    if (noneCanTakeIt) {
        global.exitStatus = kExitUnlockFailed;
        RunDriveErrorAlert(result, kPasswordErrorKey, kPasswordErrorDescKey);
        return noErr;
    }
    if (givenByAll)
        return UnlockWithGivenMasterPassword();
    ShowMasterPasswordWindow(kMasterPasswordForUnlock);
    return noErr;
}

OSStatus FinishMasterUnlock(WindowRef window, const UInt8* masterBlock) {
    kern_return_t result = SendMasterUnlock(masterBlock);
    if (result == 0)
        return noErr;
    SysBeep(0);
    global.exitStatus = kExitUnlockFailed;
    // The refused password goes, so that Enter alone cannot spend another attempt on it.
    ClearPasswordField(window, kMasterPasswordFieldID);
    TellMasterUnlockFailed(result, kMasterUnlockRefusedDescKey);
    FocusPasswordField(window, kMasterPasswordFieldID);
    return noErr;
}
