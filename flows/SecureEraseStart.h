// The forgot-password flow up to the running erase: the warning with the drive's estimate,
// the worker task, the progress timer and the switch to the erase window.
#pragma once

#include <Carbon.h>

// The forgot-password command: returns noErr when the user declined or the erase has
// started, else the status of MPCreateTask.
OSStatus StartSecureErase();

// Reads the estimate, warns of the erase and returns true only when the user hit OK. When the
// status query fails with a code that has an alert of its own (flows/DriveErrorAlert.h), shows
// that alert instead of the warning and returns false.
Boolean EraseWarningAlert();

// Reads the drive's erase estimate (units of two minutes) into *eraseTime; 0 when it cannot
// be read. Returns the status of the lookup or of the status query.
OSStatus GetSecureEraseTime(SInt16* eraseTime);

// The worker task: erases every bridge device, records the outcome and raises gDone.
OSStatus SecureEraseCommandHandler(void* parameter);

// a * b kept within a signed 16-bit field: stops at 32767 instead of wrapping.
SInt16 SaturatedProduct16(SInt32 a, SInt32 b);
