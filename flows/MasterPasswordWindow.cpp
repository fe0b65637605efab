#include "flows/MasterPasswordWindow.h"

#include <string.h>

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "flows/LocalizedText.h"
#include "flows/UnlockCommand.h"

void ShowMasterPasswordWindow(UInt8 purpose) {
    // The interface file's prompt is the erase's: it changes only with the purpose.
    const ControlID promptID = {kControlSignature, kMasterPasswordPromptID};
    ControlRef prompt = nullptr;
    GetControlByID(global.masterPasswordWindow, &promptID, &prompt);
    if (prompt != nullptr && purpose != global.masterPasswordPurpose) {
        CFStringRef text =
            CopyLocalizedText(purpose == kMasterPasswordForUnlock ? kMasterUnlockPromptKey
                                                                  : kMasterPasswordPromptKey);
        SetControlData(prompt, kControlEntireControl, kControlStaticTextCFStringTag, sizeof(text),
                       &text);
        CFRelease(text);
    }
    global.masterPasswordPurpose = purpose;
    ClearPasswordField(global.masterPasswordWindow, kMasterPasswordFieldID);
    HideWindow(global.mainWindow);
    ShowWindow(global.masterPasswordWindow);
    FocusPasswordField(global.masterPasswordWindow, kMasterPasswordFieldID);
}

void ForgetEraseMasterPassword() {
    explicit_bzero(global.eraseMasterBlock, sizeof(global.eraseMasterBlock));
    global.eraseMasterGiven = 0;
}
