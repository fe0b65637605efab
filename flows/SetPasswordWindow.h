// The set password window: the new password typed twice and the level, opened from the menu's
// Set Password… so that a person can give a drive a password or change the one it has.
#pragma once

#include <Carbon.h>

// Shows the set password window, its fields empty and the level high (its checkbox is cleared
// when ticked), in place of the main window.
void ShowSetPasswordWindow();

// Empties both fields of the set password window (the texts they held are wiped).
void ClearSetPasswordFields();

// Hides the set password window, its fields emptied, and shows the main window again.
void LeaveSetPasswordWindow();
