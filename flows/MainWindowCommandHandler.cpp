#include "flows/MainWindowCommandHandler.h"

#include "app/ExitStatus.h"
#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "flows/CautionAlert.h"
#include "flows/DrivesWindow.h"
#include "flows/MasterUnlockCommand.h"
#include "flows/SecureEraseStart.h"
#include "flows/SetPasswordWindow.h"
#include "flows/UnlockCommand.h"

OSStatus MainWindowCommandHandler(EventHandlerCallRef, EventRef event, void* userData) {
    HICommand command;
    GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof(command),
                      nullptr, &command);

    if (command.commandID == kForgotPasswordCommand)
        return StartSecureErase();

    if (command.commandID == kMasterUnlockMenuCommand)
        return StartMasterUnlock();

    if (command.commandID == kSetPasswordMenuCommand) {
        ShowSetPasswordWindow();
        return noErr;
    }

    if (command.commandID == kDrivesMenuCommand) {
        ShowDrivesWindow();
        return noErr;
    }

    if (command.commandID == kHICommandOK) {
        WindowRef window = static_cast<WindowRef>(userData);
        OSStatus status = UnlockCommandHandler(window);
        if (status == noErr) {
            global.exitStatus = kExitSucceeded;
            QuitApplicationEventLoop();
        } else if (status == kPasswordNotConfirmedErr) {
            // The person chose to change the password: back to the field, which keeps it.
            FocusPasswordField(window);
        } else if (status == kPasswordEmptyErr) {
            // Nothing was asked of any drive: a beep, and back to the field.
            SysBeep(0);
            FocusPasswordField(window);
        } else {
            SysBeep(0);
            global.exitStatus = kExitUnlockFailed;
            if (status == kIOReturnNoDevice) {
                RunCautionAlert(kNoDeviceErrorKey, kNoDeviceErrorDescKey);
            } else if (status == kPasswordNotSendableErr) {
                RunCautionAlert(kPasswordInvalidKey, kPasswordInvalidDescKey);
            } else {
                // The drive refused: the password goes, so that Enter alone cannot send it again.
                ClearPasswordField(window);
                UnlockFailedAlert(status);
            }
        }
        return noErr;
    }

    return eventNotHandledErr;
}
