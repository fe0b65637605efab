#include "flows/MainWindowCommandHandler.h"

#include "app/InterfaceNames.h"
#include "flows/CautionAlert.h"
#include "flows/SecureEraseStart.h"
#include "flows/UnlockCommand.h"

OSStatus MainWindowCommandHandler(EventHandlerCallRef, EventRef event, void* userData) {
    HICommand command;
    GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof(command),
                      nullptr, &command);

    if (command.commandID == kForgotPasswordCommand)
        return StartSecureErase();

    if (command.commandID == kHICommandOK) {
        OSStatus status = UnlockCommandHandler(static_cast<WindowRef>(userData));
        if (status == noErr) {
            QuitApplicationEventLoop();
        } else {
            SysBeep(0);
            if (status == kIOReturnNoDevice)
                RunCautionAlert(kNoDeviceErrorKey, kNoDeviceErrorDescKey);
            else if (status == kPasswordNotSendableErr)
                RunCautionAlert(kPasswordInvalidKey, kPasswordInvalidDescKey);
            else
                UnlockFailedAlert(status);
        }
        return noErr;
    }

    return eventNotHandledErr;
}
