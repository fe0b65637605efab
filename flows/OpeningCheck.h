// The check made as the main window opens: a drive that no password can help as things stand
// (its enclosure does not pass the commands on, its security is frozen, or its unlock attempts
// are used up) is told at once, before the person types a password for it.
#pragma once

#include <Carbon.h>

// Asks every drive for its security status and, when one is in such a state, shows the alert
// for it (naming each drive when there are several). The window stays: the person may still
// switch the drive off and on and try. Returns the drives' first failure, or noErr.
OSStatus CheckDrivesAsWindowOpens();
