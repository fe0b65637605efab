// The master password window: asked for before the erase warning when a drive's erase needs a
// master password the utility was not given, so that a person who started it without
// --master-password-file can still erase.
#pragma once

#include <Carbon.h>

// Shows the master password window, empty, in place of the main window.
void ShowMasterPasswordWindow();

// Wipes the master password typed for an erase; the next erase asks again.
void ForgetEraseMasterPassword();
