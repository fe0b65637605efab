// Start-up: load the interface, install the event handlers and run the event loop until a
// flow ends it; the exit status says how the last request ended (app/ExitStatus.h).
#include "app/main.h"

#include <Carbon.h>

#include <cstdio>

#include "app/ExitStatus.h"
#include "app/GlobalState.h"
#include "app/InitGlobals.h"
#include "app/InterfaceNames.h"
#include "flows/CompletionNotice.h"
#include "flows/DrivesWindow.h"
#include "flows/LocalizedText.h"
#include "flows/MainWindowCommandHandler.h"
#include "flows/MasterPasswordCommand.h"
#include "flows/OpeningCheck.h"
#include "flows/QuitCommand.h"
#include "flows/SetPasswordCommand.h"

// Says on standard error that the interface could not be set up, with the failing call's
// status, and gives the exit status for it.
static int StartUpFailed(OSStatus err) {
    CFStringRef text = CopyLocalizedText(kStartUpFailedKey);
    char message[512];
    if (!CFStringGetCString(text, message, sizeof(message), kCFStringEncodingUTF8))
        message[0] = '\0';
    CFRelease(text);
    fprintf(stderr, "zantrel-unlock: %s (%ld)\n", message, long(err));
    return kExitStartUpFailed;
}

int ZantrelUnlockMain() {
    InitGlobals();

    IBNibRef nibRef = nullptr;
    OSStatus err = CreateNibReference(kInterfaceFileName, &nibRef);
    if (err != noErr)
        return StartUpFailed(err);

    err = SetMenuBarFromNib(nibRef, kMenuBarName);
    if (err != noErr) {
        DisposeNibReference(nibRef);
        return StartUpFailed(err);
    }

    const EventTypeSpec appEvents = {kEventClassApplication, kEventAppActivated};
    InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(appEventHandler), 1,
                        &appEvents, nullptr, nullptr);
    const EventTypeSpec quitEvents = {kEventClassCommand, kEventCommandProcess};
    InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(QuitCommandHandler), 1,
                        &quitEvents, nullptr, nullptr);

    err = CreateWindowFromNib(nibRef, kMainWindowName, &global.mainWindow);
    if (err == noErr)
        err = CreateWindowFromNib(nibRef, kSecureEraseWindowName, &global.eraseWindow);
    if (err == noErr)
        err = CreateWindowFromNib(nibRef, kMasterPasswordWindowName, &global.masterPasswordWindow);
    if (err == noErr)
        err = CreateWindowFromNib(nibRef, kSetPasswordWindowName, &global.setPasswordWindow);
    if (err == noErr)
        err = CreateWindowFromNib(nibRef, kDrivesWindowName, &global.drivesWindow);
    DisposeNibReference(nibRef);
    if (err != noErr)
        return StartUpFailed(err);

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
    InstallEventHandler(GetWindowEventTarget(global.masterPasswordWindow),
                        NewEventHandlerUPP(MasterPasswordCommandHandler), 1, &commandEvents,
                        global.masterPasswordWindow, nullptr);
    InstallEventHandler(GetWindowEventTarget(global.setPasswordWindow),
                        NewEventHandlerUPP(SetPasswordCommandHandler), 1, &commandEvents,
                        global.setPasswordWindow, nullptr);
    InstallEventHandler(GetWindowEventTarget(global.drivesWindow),
                        NewEventHandlerUPP(DrivesWindowCommandHandler), 1, &commandEvents,
                        global.drivesWindow, nullptr);

    GetCurrentProcess(&global.appPSN);

    // A drive that no password can help is told now, not after a password was typed for it.
    CheckDrivesAsWindowOpens();

    RunApplicationEventLoop();
    return global.exitStatus;
}
