// Start-up: load the interface, install the two event handlers and run the event loop until a
// flow ends it.
#include <Carbon.h>

#include "app/GlobalState.h"
#include "app/InitGlobals.h"
#include "app/InterfaceNames.h"
#include "flows/CompletionNotice.h"
#include "flows/MainWindowCommandHandler.h"

int main() {
    InitGlobals();

    IBNibRef nibRef = nullptr;
    OSStatus err = CreateNibReference(kInterfaceFileName, &nibRef);
    if (err != noErr)
        return err;

    err = SetMenuBarFromNib(nibRef, kMenuBarName);
    if (err != noErr) {
        DisposeNibReference(nibRef);
        return err;
    }

    const EventTypeSpec appEvents = {kEventClassApplication, kEventAppActivated};
    InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(appEventHandler), 1,
                        &appEvents, nullptr, nullptr);

    err = CreateWindowFromNib(nibRef, kMainWindowName, &global.mainWindow);
    if (err == noErr)
        err = CreateWindowFromNib(nibRef, kSecureEraseWindowName, &global.eraseWindow);
    DisposeNibReference(nibRef);
    if (err != noErr)
        return err;

    // Without a password field there is nothing to focus; leave the focus alone.
    const ControlID passwordID = {kControlSignature, kPasswordFieldID};
    ControlRef passwordField = nullptr;
    GetControlByID(global.mainWindow, &passwordID, &passwordField);
    if (passwordField != nullptr)
        SetKeyboardFocus(global.mainWindow, passwordField, kControlFocusNextPart);

    ShowWindow(global.mainWindow);

    const EventTypeSpec commandEvents = {kEventClassCommand, kEventCommandProcess};
    InstallEventHandler(GetWindowEventTarget(global.mainWindow),
                        NewEventHandlerUPP(MainWindowCommandHandler), 1, &commandEvents,
                        global.mainWindow, nullptr);

    GetCurrentProcess(&global.appPSN);

    RunApplicationEventLoop();
    return 0;
}
