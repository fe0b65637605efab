#include "flows/DriveErrorAlert.h"

#include <bridge_errors.h>

#include <cstdio>
#include <cstring>

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "device/SecuritySequences.h"
#include "flows/CautionAlert.h"
#include "flows/LocalizedText.h"

namespace {

struct DriveErrorAlert {
    OSStatus code;
    CFStringRef titleKey;
    CFStringRef messageKey;
};

struct FailureReason {
    OSStatus code;
    CFStringRef key;
};

// "…" in Mac OS Roman: the list was cut short here.
constexpr unsigned char kListCut = 0xC9;
const unsigned char kEmptyParamText[1] = {0};

// The short reason shown beside a drive that failed with status.
CFStringRef FailureReasonKey(OSStatus status) {
    static const FailureReason kReasons[] = {
        {kIOReturnNotPermitted, kReasonRefusedKey},
        {kZTReturnAttemptsExhausted, kReasonAttemptsExhaustedKey},
        {kZTReturnSecurityFrozen, kReasonSecurityFrozenKey},
        {kZTReturnNoPassThrough, kReasonNoPassThroughKey},
        {kIOReturnNotPrivileged, kReasonNotPrivilegedKey},
        {kZTReturnNeedsMasterPassword, kReasonMasterPasswordKey},
        {kIOReturnBusy, kReasonBusyKey},
        {kZTReturnNotMounted, kReasonNotMountedKey},
        {kZTReturnDriveChanged, kReasonDriveChangedKey},
        {kZTReturnHelperNotStarted, kReasonHelperNotStartedKey},
        {kZTReturnNoPasswordSet, kReasonNoPasswordSetKey},
        {kIOReturnNotResponding, kReasonNotConnectedKey},
        {kZTDriveLockedErr, kReasonLockedKey},
        {kZTMasterAtMaximumErr, kReasonMasterAtMaximumKey},
    };
    for (const FailureReason& reason : kReasons) {
        if (reason.code == status)
            return reason.key;
    }
    return kReasonOtherKey;
}

// Adds text to the length-prefixed list, after ", " when it is not the first; text that would
// not leave room for ", …" ends the list with that instead, and nothing is added after the cut.
void AppendToList(Str255 list, const char* text) {
    unsigned length = list[0];
    if (length > 0 && list[length] == kListCut)
        return;
    std::size_t textLength = std::strlen(text);
    const char* separator = length > 0 ? ", " : "";
    std::size_t separatorLength = std::strlen(separator);
    std::memcpy(list + 1 + length, separator, separatorLength);
    if (length + separatorLength + textLength <= 252) {
        std::memcpy(list + 1 + length + separatorLength, text, textLength);
        list[0] = static_cast<unsigned char>(length + separatorLength + textLength);
    } else {
        list[1 + length + separatorLength] = kListCut;
        list[0] = static_cast<unsigned char>(length + separatorLength + 1);
    }
}

// The names of the drives the last operation was done on, in Mac OS Roman.
void GetDrivesDoneList(Str255 list) {
    list[0] = 0;
    for (UInt32 i = 0; i < global.drivesDoneCount; ++i) AppendToList(list, global.drivesDone[i]);
}

// "<name> (<reason>)" of every drive the last operation failed on, in Mac OS Roman.
void GetDriveFailureList(Str255 list) {
    list[0] = 0;
    for (UInt32 i = 0; i < global.driveFailureCount; ++i) {
        const DriveFailure& failure = global.driveFailures[i];
        char reason[128];
        CFStringRef text = CopyLocalizedText(FailureReasonKey(failure.result));
        if (!CFStringGetCString(text, reason, sizeof(reason), kCFStringEncodingMacRoman))
            reason[0] = 0;
        CFRelease(text);
        char entry[sizeof(failure.name) + sizeof(reason) + 4];
        std::snprintf(entry, sizeof(entry), "%s (%s)", failure.name, reason);
        AppendToList(list, entry);
    }
}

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
        {kZTReturnDriveChanged, kDriveChangedErrorKey, kDriveChangedErrorDescKey},
        {kZTReturnNoPasswordSet, kNoPasswordSetErrorKey, kNoPasswordSetErrorDescKey},
        {kIOReturnNotResponding, kNotConnectedErrorKey, kNotConnectedErrorDescKey},
        {kZTDriveLockedErr, kUnlockFirstErrorKey, kUnlockFirstErrorDescKey},
        {kZTMasterAtMaximumErr, kMasterAtMaximumErrorKey, kMasterAtMaximumErrorDescKey},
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

OSStatus RunDriveErrorAlertNamingDrives(OSStatus status, CFStringRef fallbackTitleKey,
                                        CFStringRef fallbackMessageKey, CFStringRef listKey,
                                        CFStringRef doneListKey) {
    CFStringRef titleKey = fallbackTitleKey;
    CFStringRef messageKey = fallbackMessageKey;
    GetDriveErrorAlertKeys(status, &titleKey, &messageKey);

    CFMutableStringRef message = CFStringCreateMutable(kCFAllocatorDefault, 0);
    AppendLocalizedText(message, messageKey);
    if (global.drivesReached > 1 && global.driveFailureCount > 0) {
        Str255 list;
        GetDriveFailureList(list);
        Str255 doneList;
        GetDrivesDoneList(doneList);
        ParamText(kEmptyParamText, list, doneList, kEmptyParamText);
        AppendLocalizedText(message, listKey);
        if (global.drivesDoneCount > 0)
            AppendLocalizedText(message, doneListKey);
    }
    DialogItemIndex itemHit = 0;
    return RunCautionAlertWithText(CopyLocalizedText(titleKey), message, false, &itemHit);
}

OSStatus RunDriveErrorAlert(OSStatus status, CFStringRef fallbackTitleKey,
                            CFStringRef fallbackMessageKey) {
    CFStringRef titleKey = fallbackTitleKey;
    CFStringRef messageKey = fallbackMessageKey;
    GetDriveErrorAlertKeys(status, &titleKey, &messageKey);
    return RunCautionAlert(titleKey, messageKey);
}
