// The alerts for the codes a bridge driver answers with when the drive is in a state that no
// password can change, or the request cannot be carried out as asked: each alert says what the
// person has to do. One table serves the unlock flow and the erase flow.
#pragma once

#include <Carbon.h>

// When status is one of the driver's codes that has an alert of its own, sets *titleKey and
// *messageKey to the strings-table keys of that alert and returns true; else returns false and
// leaves both alone.
Boolean GetDriveErrorAlertKeys(OSStatus status, CFStringRef* titleKey, CFStringRef* messageKey);

// As RunDriveErrorAlert, for an operation over the drives (device/SecuritySequences.h): when
// it reached more than one drive, the message goes on with listKey's text, whose ^1 is every
// drive it failed on, by name, each with its reason in brackets ("bridge1 (refused by the
// drive), bridge2 (in use)"; a list too long for 255 bytes ends with "…"), and then, when it
// was done on some of them, with doneListKey's text, whose ^2 is their names.
OSStatus RunDriveErrorAlertNamingDrives(OSStatus status, CFStringRef fallbackTitleKey,
                                        CFStringRef fallbackMessageKey, CFStringRef listKey,
                                        CFStringRef doneListKey);

// Shows the alert for status when it has one of its own, else the alert with the fallback keys
// (the flow's usual failure alert). Returns the status of RunCautionAlert.
OSStatus RunDriveErrorAlert(OSStatus status, CFStringRef fallbackTitleKey,
                            CFStringRef fallbackMessageKey);
