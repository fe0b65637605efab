#include "flows/SetPasswordWindow.h"

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "flows/UnlockCommand.h"

void ShowSetPasswordWindow() {
    ClearSetPasswordFields();
    const ControlID levelID = {kControlSignature, kMaximumLevelBoxID};
    ControlRef level = nullptr;
    GetControlByID(global.setPasswordWindow, &levelID, &level);
    if (level != nullptr && GetControl32BitValue(level) != 0)
        SetControl32BitValue(level, 0);
    HideWindow(global.mainWindow);
    ShowWindow(global.setPasswordWindow);
    FocusPasswordField(global.setPasswordWindow, kNewPasswordFieldID);
}

void ClearSetPasswordFields() {
    ClearPasswordField(global.setPasswordWindow, kNewPasswordFieldID);
    ClearPasswordField(global.setPasswordWindow, kRepeatPasswordFieldID);
}

void LeaveSetPasswordWindow() {
    ClearSetPasswordFields();
    HideWindow(global.setPasswordWindow);
    ShowWindow(global.mainWindow);
    FocusPasswordField(global.mainWindow);
}
