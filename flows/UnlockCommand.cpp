#include "flows/UnlockCommand.h"

#include <string.h>

#include "app/InterfaceNames.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "flows/DriveErrorAlert.h"

OSStatus UnlockCommandHandler(WindowRef window) {
    CFStringRef password = nullptr;
    Size passwordSize = 0;
    ControlRef control = nullptr;
    const ControlID passwordID = {kControlSignature, kPasswordFieldID};
    GetControlByID(window, &passwordID, &control);
    GetControlData(control, kControlEntireControl, kControlEditTextPasswordCFStringTag,
                   sizeof(password), &password, &passwordSize);

    const ControlID removeID = {kControlSignature, kRemovePasswordBoxID};
    control = nullptr;
    GetControlByID(window, &removeID, &control);
    Boolean removePassword = GetControl32BitValue(control) != 0;

    // An empty field sends nothing: an all-zero block would spend one of the drive's few
    // unlock attempts on a password nobody typed.
    if (password == nullptr || passwordSize <= 0 || CFStringGetLength(password) == 0) {
        if (password != nullptr)
            CFRelease(password);
        return kPasswordEmptyErr;
    }

    // The block takes at most 31 Mac OS Roman bytes and a zero byte. A password that does not
    // fit whole is never sent cut or altered: that would spend one of the drive's few unlock
    // attempts on a password the user did not type.
    UInt8 passwordBlock[kPasswordBlockSize];
    bzero(passwordBlock, sizeof(passwordBlock));
    Boolean converted = CFStringGetCString(password, reinterpret_cast<char*>(passwordBlock),
                                           sizeof(passwordBlock), kCFStringEncodingMacRoman);

    kern_return_t result = kPasswordNotSendableErr;
    if (converted) {
        io_iterator_t iterator = 0;
        result = MyFindATASecurityDevices(&iterator);
        if (result == 0) {
            result = UnlockATASecurityDevices(iterator, passwordBlock, removePassword);
            IOObjectRelease(iterator);
        }
    }

    explicit_bzero(passwordBlock, sizeof(passwordBlock));
    CFRelease(password);  // password strings are wiped when freed
    return result;
}

void ClearPasswordField(WindowRef window) {
    ControlRef control = nullptr;
    const ControlID passwordID = {kControlSignature, kPasswordFieldID};
    GetControlByID(window, &passwordID, &control);
    CFStringRef empty = CFSTR("");
    SetControlData(control, kControlEntireControl, kControlEditTextPasswordCFStringTag,
                   sizeof(empty), &empty);
}

void FocusPasswordField(WindowRef window) {
    ControlRef control = nullptr;
    const ControlID passwordID = {kControlSignature, kPasswordFieldID};
    GetControlByID(window, &passwordID, &control);
    if (control != nullptr)
        SetKeyboardFocus(window, control, kControlFocusNextPart);
}

OSStatus UnlockFailedAlert(OSStatus status) {
    return RunDriveErrorAlertNamingDrives(status, kPasswordErrorKey, kPasswordErrorDescKey,
                                          kDrivesNotUnlockedKey, kDrivesUnlockedKey);
}
