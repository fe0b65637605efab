// The unlock flow: the typed password goes to every bridge device.
#pragma once

#include <Carbon.h>

#include "app/InterfaceNames.h"

// Returned by UnlockCommandHandler when the password cannot be sent as typed.
constexpr OSStatus kPasswordNotSendableErr = paramErr;
// Returned by UnlockCommandHandler when the password field is empty: there is nothing to send.
constexpr OSStatus kPasswordEmptyErr = -128;  // userCanceledErr: no request was made
// Returned by UnlockCommandHandler when the person chose not to send a password with
// characters outside ASCII after being told that other tools may have set it with other bytes.
constexpr OSStatus kPasswordNotConfirmedErr = -129;

// Reads the password and the remove-password box of window and unlocks every bridge device
// with them. A password with characters outside ASCII is sent only once the person has
// confirmed it. Returns 0 on success, kPasswordEmptyErr when the field is empty,
// kPasswordNotSendableErr when the password does not fit the block whole and
// kPasswordNotConfirmedErr when the person did not confirm it (no device touched in these
// cases), else the status of the lookup or the unlock sequence.
OSStatus UnlockCommandHandler(WindowRef window);

// Reads the password field fieldID of window into passwordBlock (kPasswordBlockSize + 1 bytes):
// up to 32 Mac OS Roman bytes, zero-padded (a password of 32 needs no terminator; the byte after
// the block only takes the conversion's terminator and is never sent). *beyondAscii tells
// whether a byte is outside ASCII. Returns kPasswordEmptyErr for an empty field and
// kPasswordNotSendableErr for a password that does not fit the block whole. The field's string
// is released (and wiped) before this returns.
OSStatus ReadPasswordField(WindowRef window, SInt32 fieldID, UInt8* passwordBlock,
                           Boolean* beyondAscii);

// Empties the password field of window (the text it held is wiped), so that a password a
// drive refused is not sent again by a mere second press of Unlock.
void ClearPasswordField(WindowRef window, SInt32 fieldID = kPasswordFieldID);

// Gives the keyboard focus to the password field of window.
void FocusPasswordField(WindowRef window, SInt32 fieldID = kPasswordFieldID);

// Tells the user why the unlock sequence failed with status: the drive's own reason when the
// code has an alert of its own (flows/DriveErrorAlert.h), else that the drive did not accept
// the password.
OSStatus UnlockFailedAlert(OSStatus status);
