// The forgot-password flow up to the running erase: the warning with the drive's estimate,
// the worker task, the progress timer and the switch to the erase window.
#pragma once

#include <Carbon.h>

// The forgot-password command: returns noErr when the user declined or the erase has
// started, else the status of MPCreateTask (after the diagnostic and an alert; the main
// window stays).
OSStatus StartSecureErase();

// Reads the estimate and the drives' names, warns of the erase (naming the drives) and
// returns true only when the user hit OK, or Enhanced Erase where every drive offers the
// enhanced erase (global.eraseEnhanced, and global.eraseTime the enhanced estimate, then). When the
// status query finds no drive, or fails with a code that has an alert of its own
// (flows/DriveErrorAlert.h), shows that alert instead of the warning, records kExitEraseFailed and
// returns false.
Boolean EraseWarningAlert();

// Reads the drive's erase estimate (units of two minutes) into *eraseTime, 0 when it cannot
// be read, and the names of the drives an erase would act on into driveNames (empty when the
// lookup fails). When not null, *enhancedOffered gets whether every drive offers the enhanced
// erase and *enhancedEraseTime its estimate (units of two minutes, 0 when unknown). Returns
// the status of the lookup or of the status query.
OSStatus GetSecureEraseTime(SInt32* eraseTime, Str255 driveNames,
                            SInt32* enhancedEraseTime = nullptr,
                            Boolean* enhancedOffered = nullptr);

// The worker task: erases every bridge device, records the outcome and raises gDone.
OSStatus SecureEraseCommandHandler(void* parameter);

// a * b kept within a signed 32-bit field: stops at the largest or smallest value instead of
// wrapping.
SInt32 SaturatedProduct32(SInt32 a, SInt32 b);
