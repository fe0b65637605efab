#include "flows/SetPasswordCommand.h"

#include <string.h>

#include "app/ExitStatus.h"
#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "flows/CautionAlert.h"
#include "flows/DriveErrorAlert.h"
#include "flows/SetPasswordWindow.h"
#include "flows/UnlockCommand.h"

namespace {

// What was typed into the two fields, as far as it decides whether it can be set.
enum class TypedPassword { Usable, Empty, Mismatch, NotPrintable, TooLong };

// Room for the UTF-8 text of a field: far more than a password the drive takes.
constexpr std::size_t kTypedTextSize = 256;

// What a field held: nothing, a text copied, or a text too long to copy.
enum class FieldText { Empty, Copied, TooLong };

// Copies the UTF-8 text of the password field fieldID into text (kTypedTextSize bytes, zero
// terminated; empty unless Copied). The field's string is released (and wiped) before this
// returns.
FieldText CopyFieldText(WindowRef window, SInt32 fieldID, char* text) {
    CFStringRef typed = nullptr;
    Size typedSize = 0;
    ControlRef control = nullptr;
    const ControlID id = {kControlSignature, fieldID};
    GetControlByID(window, &id, &control);
    GetControlData(control, kControlEntireControl, kControlEditTextPasswordCFStringTag,
                   sizeof(typed), &typed, &typedSize);
    text[0] = '\0';
    if (typed == nullptr)
        return FieldText::Empty;
    FieldText result = FieldText::Empty;
    if (CFStringGetLength(typed) > 0) {
        result = CFStringGetCString(typed, text, kTypedTextSize, kCFStringEncodingUTF8)
                     ? FieldText::Copied
                     : FieldText::TooLong;
    }
    CFRelease(typed);  // password strings are wiped when freed
    return result;
}

// Reads the two fields and, when they hold a password the drive can take, its block
// (kPasswordBlockSize + 1 bytes: the ASCII bytes, zero-padded). Only printable ASCII is set:
// other tools and firmware send other bytes for other characters, so a password with them
// might not be accepted later where it is typed.
TypedPassword ReadNewPassword(WindowRef window, UInt8* passwordBlock) {
    char typed[kTypedTextSize];
    char repeated[kTypedTextSize];
    FieldText first = CopyFieldText(window, kNewPasswordFieldID, typed);
    FieldText second = CopyFieldText(window, kRepeatPasswordFieldID, repeated);
    std::size_t length = strlen(typed);
    TypedPassword verdict = TypedPassword::Usable;
    if (first == FieldText::Empty && second == FieldText::Empty)
        verdict = TypedPassword::Empty;
    else if (first == FieldText::TooLong && second == FieldText::TooLong)
        verdict = TypedPassword::TooLong;  // too long to compare, and too long either way
    else if (first != FieldText::Copied || second != FieldText::Copied ||
             strcmp(typed, repeated) != 0)
        verdict = TypedPassword::Mismatch;
    for (std::size_t i = 0; verdict == TypedPassword::Usable && i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(typed[i]);
        if (c < 0x20 || c > 0x7E)
            verdict = TypedPassword::NotPrintable;
    }
    if (verdict == TypedPassword::Usable && length > kPasswordBlockSize)
        verdict = TypedPassword::TooLong;

    bzero(passwordBlock, kPasswordBlockSize + 1);
    if (verdict == TypedPassword::Usable)
        memcpy(passwordBlock, typed, length);
    explicit_bzero(typed, sizeof(typed));
    explicit_bzero(repeated, sizeof(repeated));
    return verdict;
}

// Tells the person why what was typed is not set.
void RefuseTypedPassword(TypedPassword typed) {
    switch (typed) {
        case TypedPassword::Empty:
            RunCautionAlert(kNewPasswordEmptyKey, kNewPasswordEmptyDescKey);
            break;
        case TypedPassword::Mismatch:
            RunCautionAlert(kNewPasswordMismatchKey, kNewPasswordMismatchDescKey);
            break;
        case TypedPassword::NotPrintable:
            RunCautionAlert(kNewPasswordNotPrintableKey, kNewPasswordNotPrintableDescKey);
            break;
        case TypedPassword::TooLong:
            RunCautionAlert(kNewPasswordTooLongKey, kNewPasswordTooLongDescKey);
            break;
        case TypedPassword::Usable:
            break;
    }
}

}  // namespace

OSStatus SetPasswordCommandHandler(EventHandlerCallRef, EventRef event, void* userData) {
    HICommand command;
    GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof(command),
                      nullptr, &command);
    WindowRef window = static_cast<WindowRef>(userData);

    if (command.commandID == kHICommandCancel) {
        LeaveSetPasswordWindow();
        return noErr;
    }
    if (command.commandID != kSetPasswordCommand)
        return eventNotHandledErr;

    const ControlID levelID = {kControlSignature, kMaximumLevelBoxID};
    ControlRef level = nullptr;
    GetControlByID(window, &levelID, &level);
    Boolean maximum = level != nullptr && GetControl32BitValue(level) != 0;

    UInt8 passwordBlock[kPasswordBlockSize + 1];
    TypedPassword typed = ReadNewPassword(window, passwordBlock);
    ClearSetPasswordFields();
    if (typed != TypedPassword::Usable) {
        RefuseTypedPassword(typed);
        FocusPasswordField(window, kNewPasswordFieldID);
        return noErr;
    }

    io_iterator_t iterator = 0;
    kern_return_t result = MyFindATASecurityDevices(&iterator);
    if (result == 0) {
        result = SetPasswordATASecurityDevices(iterator, passwordBlock, maximum);
        IOObjectRelease(iterator);
    }
    explicit_bzero(passwordBlock, sizeof(passwordBlock));

    if (result == 0) {
        global.exitStatus = kExitSucceeded;
        RunCautionAlert(kPasswordSetKey, kPasswordSetDescKey);
        LeaveSetPasswordWindow();
        return noErr;
    }
    SysBeep(0);
    global.exitStatus = kExitSetPasswordFailed;
    if (result == kIOReturnNoDevice) {
        RunCautionAlert(kNoDeviceErrorKey, kNoDeviceErrorDescKey);
    } else {
        RunDriveErrorAlertNamingDrives(result, kSetPasswordFailedKey, kSetPasswordFailedDescKey,
                                       kDrivesPasswordNotSetKey, kDrivesPasswordSetKey);
    }
    FocusPasswordField(window, kNewPasswordFieldID);
    return noErr;
}
