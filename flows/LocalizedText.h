// Texts from the bundle's default strings table.
#pragma once

#include <Carbon.h>

// The localized text for key, or the key itself when the table lacks it. The caller
// releases it.
CFStringRef CopyLocalizedText(CFStringRef key);

// Appends the localized text for key to message.
void AppendLocalizedText(CFMutableStringRef message, CFStringRef key);
