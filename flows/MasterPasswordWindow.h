// The master password window: asked for before the erase warning when a drive's erase needs a
// master password the utility was not given, so that a person who started it without
// --master-password-file can still erase; and for the unlock with the master password
// (flows/MasterUnlockCommand.h).
#pragma once

#include <Carbon.h>

#include "app/GlobalState.h"

// Shows the master password window, empty, in place of the main window, for purpose
// (kMasterPasswordForErase or kMasterPasswordForUnlock, kept in global.masterPasswordPurpose):
// its prompt says what the password is for.
void ShowMasterPasswordWindow(UInt8 purpose = kMasterPasswordForErase);

// Wipes the master password typed for an erase; the next erase asks again.
void ForgetEraseMasterPassword();
