// The commands of the set password window (the window itself: flows/SetPasswordWindow.h).
#pragma once

#include <Carbon.h>

// The window's commands. Set Password ('spwd') checks what was typed (both fields alike, not
// empty, at most 32 characters, each printable ASCII) and refuses it with the reason, sending
// nothing; otherwise it sets the password at the level of the checkbox on every drive (a
// locked, frozen or used-up drive is sent nothing but the status query), says how that ended,
// and goes back to the main window once it succeeded. Both fields are emptied at every press.
// Cancel goes back to the main window, keeping nothing.
OSStatus SetPasswordCommandHandler(EventHandlerCallRef, EventRef event, void* userData);
