// Unlock with the master password, chosen from the menu, never tried on its own after a user
// password failed. The password is typed in the master password window (flows/
// MasterPasswordWindow.h), opened for the unlock.
#pragma once

#include <Carbon.h>

// Unlock with Master Password… ('mulk'): reads every drive's status first; when none can be
// unlocked with its master password (frozen, attempts used up, no password, level maximum)
// the first one's alert says why and nothing is sent. When the driver of every drive that can
// be unlocked holds a master password the person gave (--master-password-file), that one is
// sent at once, as Continue does with a typed one; a refusal names the file. Otherwise the
// master password window opens for the unlock.
OSStatus StartMasterUnlock();

// The window's Continue when it was opened for the unlock: masterBlock (kPasswordBlockSize
// bytes) goes to every drive that can take it, then the drive is mounted. Success ends the
// run as an unlock does; a refusal says so and that it cost the drive an attempt, with the
// drives named, and leaves the window open with its field emptied.
OSStatus FinishMasterUnlock(WindowRef window, const UInt8* masterBlock);
