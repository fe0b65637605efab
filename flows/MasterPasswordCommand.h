// The commands of the master password window (its window and the typed password's keeping:
// flows/MasterPasswordWindow.h).
#pragma once

#include <Carbon.h>

// The window's commands. Continue ('mstr') keeps the typed master password for the erase,
// goes back to the main window and starts the erase from its warning, or, when the window was
// opened for the unlock, unlocks with it (flows/MasterUnlockCommand.h); an empty field beeps, one
// that cannot be sent whole is refused with its reason, and one with characters outside ASCII
// is kept only once the person confirms it. Cancel goes back to the main window, keeping
// nothing.
OSStatus MasterPasswordCommandHandler(EventHandlerCallRef, EventRef event, void* userData);
