// The caution alerts: one button to tell the user how a drive operation ended, OK and Cancel
// to have a step confirmed.
#pragma once

#include <Carbon.h>

// Shows a caution alert, not movable and without help button, with the title and message
// (both released here): the OK button alone, or OK (default) and Cancel. itemHit gets the
// button hit. Returns the status of CreateStandardAlert when that fails, else that of
// RunStandardAlert.
OSStatus RunCautionAlertWithText(CFStringRef title, CFStringRef message, Boolean withCancel,
                                 DialogItemIndex* itemHit);

// Shows a caution alert, not movable, without help or cancel button, whose single OK button
// is the default, with the localized title and message for the two keys. Returns the status
// of CreateStandardAlert when that fails, else that of RunStandardAlert.
OSStatus RunCautionAlert(CFStringRef titleKey, CFStringRef messageKey);

// Shows a caution alert with the localized title and message for the two keys and the OK
// (default) and Cancel buttons. Returns true only when the user hit OK.
Boolean RunCautionConfirmAlert(CFStringRef titleKey, CFStringRef messageKey);

// Shows a caution alert for a step that cannot be undone, with the title and message (both
// released here): the OK button (item 1) titled with the localized text for confirmKey, and
// Cancel (item 2), which is the default button as well as the cancel button, so that Enter
// alone never confirms. Returns true only when the user hit the confirming button.
Boolean RunDestructiveConfirmAlert(CFStringRef title, CFStringRef message, CFStringRef confirmKey);

// The same alert with a third button, Other (item 3), titled with the localized text for
// otherKey, left of Cancel; Cancel stays the default and the cancel button. Returns the item
// hit: kAlertStdAlertOKButton, kAlertStdAlertOtherButton or kAlertStdAlertCancelButton, 0 when
// the alert could not be shown.
DialogItemIndex RunDestructiveChoiceAlert(CFStringRef title, CFStringRef message,
                                          CFStringRef confirmKey, CFStringRef otherKey);
