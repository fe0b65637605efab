#include "flows/UnlockCommand.h"

#include <string.h>

#include "app/InterfaceNames.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "flows/CautionAlert.h"
#include "flows/DriveErrorAlert.h"

OSStatus ReadPasswordField(WindowRef window, SInt32 fieldID, UInt8* passwordBlock,
                           Boolean* beyondAscii) {
    CFStringRef password = nullptr;
    Size passwordSize = 0;
    ControlRef control = nullptr;
    const ControlID passwordID = {kControlSignature, fieldID};
    GetControlByID(window, &passwordID, &control);
    GetControlData(control, kControlEntireControl, kControlEditTextPasswordCFStringTag,
                   sizeof(password), &password, &passwordSize);

    // An empty field sends nothing: an all-zero block would spend one of the drive's few
    // unlock attempts on a password nobody typed.
    if (password == nullptr || passwordSize <= 0 || CFStringGetLength(password) == 0) {
        if (password != nullptr)
            CFRelease(password);
        return kPasswordEmptyErr;
    }

    // A password that does not fit whole is never sent cut or altered: that would spend one of
    // the drive's few unlock attempts on a password the user did not type.
    bzero(passwordBlock, kPasswordBlockSize + 1);
    Boolean converted = CFStringGetCString(password, reinterpret_cast<char*>(passwordBlock),
                                           kPasswordBlockSize + 1, kCFStringEncodingMacRoman);
    CFRelease(password);  // password strings are wiped when freed
    if (!converted)
        return kPasswordNotSendableErr;
    *beyondAscii = false;
    for (std::size_t i = 0; i < kPasswordBlockSize; ++i)
        *beyondAscii = *beyondAscii || passwordBlock[i] >= 0x80;
    return noErr;
}

OSStatus UnlockCommandHandler(WindowRef window) {
    const ControlID removeID = {kControlSignature, kRemovePasswordBoxID};
    ControlRef control = nullptr;
    GetControlByID(window, &removeID, &control);
    Boolean removePassword = GetControl32BitValue(control) != 0;

    UInt8 passwordBlock[kPasswordBlockSize + 1];
    Boolean beyondAscii = false;
    OSStatus status = ReadPasswordField(window, kPasswordFieldID, passwordBlock, &beyondAscii);

    // Characters outside ASCII are sent in Mac OS Roman; another tool may have set the
    // password with other bytes for them, and a mismatch spends an attempt: the person
    // decides. No copy of the password is held while the alert is up; the field keeps it.
    if (status == noErr && beyondAscii) {
        explicit_bzero(passwordBlock, sizeof(passwordBlock));
        if (!RunCautionConfirmAlert(kPasswordNotAsciiKey, kPasswordNotAsciiDescKey))
            return kPasswordNotConfirmedErr;
        status = ReadPasswordField(window, kPasswordFieldID, passwordBlock, &beyondAscii);
    }

    kern_return_t result = status;
    if (status == noErr) {
        io_iterator_t iterator = 0;
        result = MyFindATASecurityDevices(&iterator);
        if (result == 0) {
            result = UnlockATASecurityDevices(iterator, passwordBlock, removePassword);
            IOObjectRelease(iterator);
        }
    }

    explicit_bzero(passwordBlock, sizeof(passwordBlock));
    return result;
}

void ClearPasswordField(WindowRef window, SInt32 fieldID) {
    ControlRef control = nullptr;
    const ControlID passwordID = {kControlSignature, fieldID};
    GetControlByID(window, &passwordID, &control);
    CFStringRef empty = CFSTR("");
    SetControlData(control, kControlEntireControl, kControlEditTextPasswordCFStringTag,
                   sizeof(empty), &empty);
}

void FocusPasswordField(WindowRef window, SInt32 fieldID) {
    ControlRef control = nullptr;
    const ControlID passwordID = {kControlSignature, fieldID};
    GetControlByID(window, &passwordID, &control);
    if (control != nullptr)
        SetKeyboardFocus(window, control, kControlFocusNextPart);
}

OSStatus UnlockFailedAlert(OSStatus status) {
    return RunDriveErrorAlertNamingDrives(status, kPasswordErrorKey, kPasswordErrorDescKey,
                                          kDrivesNotUnlockedKey, kDrivesUnlockedKey);
}
