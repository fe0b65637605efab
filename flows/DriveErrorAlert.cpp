#include "flows/DriveErrorAlert.h"

#include <bridge_errors.h>

#include "app/InterfaceNames.h"
#include "flows/CautionAlert.h"

namespace {

struct DriveErrorAlert {
    OSStatus code;
    CFStringRef titleKey;
    CFStringRef messageKey;
};

}  // namespace

Boolean GetDriveErrorAlertKeys(OSStatus status, CFStringRef* titleKey, CFStringRef* messageKey) {
    // The codes of bridge_errors.h that tell the person something other than "check the
    // password". kIOReturnNotPermitted (a wrong password) is not here: it is the unlock flow's
    // usual failure, and in the erase flow it means no more than that the erase failed.
    static const DriveErrorAlert kAlerts[] = {
        {kZTReturnAttemptsExhausted, kAttemptsExhaustedErrorKey, kAttemptsExhaustedErrorDescKey},
        {kZTReturnSecurityFrozen, kSecurityFrozenErrorKey, kSecurityFrozenErrorDescKey},
        {kZTReturnNoPassThrough, kNoPassThroughErrorKey, kNoPassThroughErrorDescKey},
        {kIOReturnNotPrivileged, kNotPrivilegedErrorKey, kNotPrivilegedErrorDescKey},
        {kZTReturnNeedsMasterPassword, kMasterPasswordErrorKey, kMasterPasswordErrorDescKey},
        {kIOReturnBusy, kDriveBusyErrorKey, kDriveBusyErrorDescKey},
        {kZTReturnNotMounted, kNotMountedErrorKey, kNotMountedErrorDescKey},
        {kZTReturnHelperNotStarted, kHelperNotStartedErrorKey, kHelperNotStartedErrorDescKey},
    };
    for (const DriveErrorAlert& alert : kAlerts) {
        if (alert.code == status) {
            *titleKey = alert.titleKey;
            *messageKey = alert.messageKey;
            return true;
        }
    }
    return false;
}

OSStatus RunDriveErrorAlert(OSStatus status, CFStringRef fallbackTitleKey,
                            CFStringRef fallbackMessageKey) {
    CFStringRef titleKey = fallbackTitleKey;
    CFStringRef messageKey = fallbackMessageKey;
    GetDriveErrorAlertKeys(status, &titleKey, &messageKey);
    return RunCautionAlert(titleKey, messageKey);
}
