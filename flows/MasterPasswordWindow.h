// The master password window: asked for before the erase warning when a drive's erase needs a
// master password the utility was not given, so that a person who started it without
// --master-password-file can still erase.
#pragma once

#include <Carbon.h>

// Shows the master password window, empty, in place of the main window.
void ShowMasterPasswordWindow();

// Wipes the master password typed for an erase; the next erase asks again.
void ForgetEraseMasterPassword();

// The window's commands. Continue ('mstr') keeps the typed master password for the erase,
// goes back to the main window and starts the erase from its warning; an empty field beeps, one
// that cannot be sent whole is refused with its reason, and one with characters outside ASCII
// is kept only once the person confirms it. Cancel goes back to the main window, keeping
// nothing.
OSStatus MasterPasswordCommandHandler(EventHandlerCallRef, EventRef event, void* userData);
