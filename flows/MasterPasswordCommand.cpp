#include "flows/MasterPasswordCommand.h"

#include <string.h>

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "flows/CautionAlert.h"
#include "flows/MasterPasswordWindow.h"
#include "flows/MasterUnlockCommand.h"
#include "flows/SecureEraseStart.h"
#include "flows/UnlockCommand.h"

static void BackToMainWindow() {
    ClearPasswordField(global.masterPasswordWindow, kMasterPasswordFieldID);
    HideWindow(global.masterPasswordWindow);
    ShowWindow(global.mainWindow);
    FocusPasswordField(global.mainWindow);
}

OSStatus MasterPasswordCommandHandler(EventHandlerCallRef, EventRef event, void* userData) {
    HICommand command;
    GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof(command),
                      nullptr, &command);
    WindowRef window = static_cast<WindowRef>(userData);

    if (command.commandID == kHICommandCancel) {
        ForgetEraseMasterPassword();
        BackToMainWindow();
        return noErr;
    }
    if (command.commandID != kMasterPasswordCommand)
        return eventNotHandledErr;

    ForgetEraseMasterPassword();
    // For the unlock the password is held only while it is sent; for the erase it is kept
    // until the erase is over.
    const bool forUnlock = global.masterPasswordPurpose == kMasterPasswordForUnlock;
    UInt8 unlockBlock[kPasswordBlockSize + 1];
    UInt8* block = forUnlock ? unlockBlock : global.eraseMasterBlock;
    Boolean beyondAscii = false;
    OSStatus status = ReadPasswordField(window, kMasterPasswordFieldID, block, &beyondAscii);
    if (status == noErr && beyondAscii) {
        // As with the user password: other tools may have set it with other bytes, and a
        // refused one costs the drive an attempt. No copy is held while the alert is up.
        ForgetEraseMasterPassword();
        explicit_bzero(unlockBlock, sizeof(unlockBlock));
        if (!RunCautionConfirmAlert(kPasswordNotAsciiKey, kPasswordNotAsciiDescKey)) {
            FocusPasswordField(window, kMasterPasswordFieldID);
            return noErr;
        }
        status = ReadPasswordField(window, kMasterPasswordFieldID, block, &beyondAscii);
    }
    if (status != noErr) {
        ForgetEraseMasterPassword();
        explicit_bzero(unlockBlock, sizeof(unlockBlock));
        if (status == kPasswordEmptyErr)
            SysBeep(0);
        else
            RunCautionAlert(kPasswordInvalidKey, kPasswordInvalidDescKey);
        FocusPasswordField(window, kMasterPasswordFieldID);
        return noErr;
    }

    if (forUnlock) {
        status = FinishMasterUnlock(window, unlockBlock);
        explicit_bzero(unlockBlock, sizeof(unlockBlock));
        return status;
    }
    global.eraseMasterGiven = 1;
    BackToMainWindow();
    return StartSecureErase();
}
