#include "flows/OpeningCheck.h"

#include <bridge_errors.h>

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "flows/DriveErrorAlert.h"

OSStatus CheckDrivesAsWindowOpens() {
    // What goes wrong here is said again, with its diagnostics, when the person asks for
    // something; only the states below are told now.
    global.quietDiagnostics = 1;
    io_iterator_t iterator = 0;
    kern_return_t result = MyFindATASecurityDevices(&iterator);
    if (result == 0) {
        result = CheckATASecurityDevices(iterator);
        IOObjectRelease(iterator);
    }
    global.quietDiagnostics = 0;

    if (result == kZTReturnNoPassThrough || result == kZTReturnSecurityFrozen ||
        result == kZTReturnAttemptsExhausted) {
        SysBeep(0);
        RunDriveErrorAlertNamingDrives(result, kNoDeviceErrorKey, kNoDeviceErrorDescKey,
                                       kDrivesNotUsableKey, kDrivesUsableKey);
    }
    return result;
}
