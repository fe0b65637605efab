// The one-button caution alerts that tell the user how a drive operation ended.
#pragma once

#include <Carbon.h>

// Shows a caution alert, not movable, without help or cancel button, whose single OK button
// is the default, with the localized title and message for the two keys. Returns the status
// of CreateStandardAlert when that fails, else that of RunStandardAlert.
OSStatus RunCautionAlert(CFStringRef titleKey, CFStringRef messageKey);
