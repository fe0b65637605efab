#include "flows/MasterPasswordCommand.h"

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "flows/CautionAlert.h"
#include "flows/MasterPasswordWindow.h"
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
    Boolean beyondAscii = false;
    OSStatus status =
        ReadPasswordField(window, kMasterPasswordFieldID, global.eraseMasterBlock, &beyondAscii);
    if (status == noErr && beyondAscii) {
        // As with the user password: other tools may have set it with other bytes, and a
        // refused one costs the drive an attempt. No copy is held while the alert is up.
        ForgetEraseMasterPassword();
        if (!RunCautionConfirmAlert(kPasswordNotAsciiKey, kPasswordNotAsciiDescKey)) {
            FocusPasswordField(window, kMasterPasswordFieldID);
            return noErr;
        }
        status = ReadPasswordField(window, kMasterPasswordFieldID, global.eraseMasterBlock,
                                   &beyondAscii);
    }
    if (status != noErr) {
        ForgetEraseMasterPassword();
        if (status == kPasswordEmptyErr)
            SysBeep(0);
        else
            RunCautionAlert(kPasswordInvalidKey, kPasswordInvalidDescKey);
        FocusPasswordField(window, kMasterPasswordFieldID);
        return noErr;
    }

    global.eraseMasterGiven = 1;
    BackToMainWindow();
    return StartSecureErase();
}
