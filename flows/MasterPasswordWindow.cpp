#include "flows/MasterPasswordWindow.h"

#include <string.h>

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "flows/UnlockCommand.h"

void ShowMasterPasswordWindow() {
    ClearPasswordField(global.masterPasswordWindow, kMasterPasswordFieldID);
    HideWindow(global.mainWindow);
    ShowWindow(global.masterPasswordWindow);
    FocusPasswordField(global.masterPasswordWindow, kMasterPasswordFieldID);
}

void ForgetEraseMasterPassword() {
    explicit_bzero(global.eraseMasterBlock, sizeof(global.eraseMasterBlock));
    global.eraseMasterGiven = 0;
}
