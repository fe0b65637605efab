// The unlock flow: the typed password goes to every bridge device.
#pragma once

#include <Carbon.h>

// Returned by UnlockCommandHandler when the password cannot be sent as typed.
constexpr OSStatus kPasswordNotSendableErr = paramErr;

// Reads the password and the remove-password box of window and unlocks every bridge device
// with them. Returns 0 on success, kPasswordNotSendableErr when the password does not fit the
// block whole (no device touched), else the status of the lookup or the unlock sequence.
OSStatus UnlockCommandHandler(WindowRef window);

// Tells the user why the unlock sequence failed with status: the drive's own reason when the
// code has an alert of its own (flows/DriveErrorAlert.h), else that the drive did not accept
// the password.
OSStatus UnlockFailedAlert(OSStatus status);
