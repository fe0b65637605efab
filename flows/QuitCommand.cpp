#include "flows/QuitCommand.h"

#include "app/ExitStatus.h"
#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "flows/CautionAlert.h"

OSStatus QuitCommandHandler(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof(command),
                          nullptr, &command) != noErr)
        return eventNotHandledErr;
    if (command.commandID != kHICommandQuit || global.eraseInProgress == 0)
        return eventNotHandledErr;

    // The progress timer goes on while the alert is up, but holds back the completion notice
    // (flows/EraseProgress.cpp) until the alert is gone.
    global.confirmingQuit = 1;
    Boolean quit = RunCautionConfirmAlert(kQuitDuringEraseKey, kQuitDuringEraseDescKey);
    global.confirmingQuit = 0;
    if (quit) {
        global.exitStatus = kExitQuitDuringErase;
        QuitApplicationEventLoop();
    }
    return noErr;
}
