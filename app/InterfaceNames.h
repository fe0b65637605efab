// The names by which the program finds its interface objects, controls, commands and texts
// in the application bundle.
#pragma once

#include <Carbon.h>

// Interface file and its objects.
#define kInterfaceFileName CFSTR("main")
#define kMenuBarName CFSTR("MenuBar")
#define kMainWindowName CFSTR("MainWindow")
#define kSecureEraseWindowName CFSTR("SecureErase")
#define kMasterPasswordWindowName CFSTR("MasterPassword")
#define kSetPasswordWindowName CFSTR("SetPassword")
#define kDrivesWindowName CFSTR("Drives")

// Controls are found by ID: this signature and a number.
constexpr OSType kControlSignature = FOUR_CHAR_CODE("ZEF ");
enum {
    kPasswordFieldID = 128,         // main window: password edit text
    kRemovePasswordBoxID = 129,     // main window: checkbox
    kEstimatedTextID = 201,         // erase window: static text with the remaining time
    kProgressBarID = 202,           // erase window: progress bar, in seconds
    kMasterPasswordFieldID = 301,   // master password window: password edit text
    kMasterPasswordPromptID = 302,  // master password window: what the password is for
    kNewPasswordFieldID = 401,      // set password window: the new password
    kRepeatPasswordFieldID = 402,   // set password window: the new password again
    kMaximumLevelBoxID = 403,       // set password window: checkbox, level maximum when ticked
    kDrivesTextID = 501,            // drives window: static text, one block of lines a drive
};

// Commands that reach the main window.
constexpr UInt32 kForgotPasswordCommand = FOUR_CHAR_CODE("fgot");
// The master password window's Continue.
constexpr UInt32 kMasterPasswordCommand = FOUR_CHAR_CODE("mstr");
// The Set Password… menu item, which opens the set password window.
constexpr UInt32 kSetPasswordMenuCommand = FOUR_CHAR_CODE("setp");
// The Unlock with Master Password… menu item.
constexpr UInt32 kMasterUnlockMenuCommand = FOUR_CHAR_CODE("mulk");
// The set password window's Set Password button.
constexpr UInt32 kSetPasswordCommand = FOUR_CHAR_CODE("spwd");
// The Drives… menu item, which opens the drives window.
constexpr UInt32 kDrivesMenuCommand = FOUR_CHAR_CODE("drvs");

// Keys of the default strings table.
#define kBringToFrontKey CFSTR("BringToFront")
#define kWarnStringKey CFSTR("WarnString")
#define kExplanationStringKey CFSTR("ExplanationString")
#define kTimeRequiredKey CFSTR("TimeRequired")
#define kEnhancedEraseOfferedKey CFSTR("EnhancedEraseOffered")
#define kEnhancedTimeRequiredKey CFSTR("EnhancedTimeRequired")
#define kEstimatedTextKey CFSTR("EstimatedText")
#define kPasswordErrorKey CFSTR("PasswordError")
#define kPasswordErrorDescKey CFSTR("PasswordErrorDesc")
#define kSecureEraseCompleteKey CFSTR("SecureEraseComplete")
#define kSecureEraseInfoKey CFSTR("SecureEraseInfo")
#define kNoDeviceErrorKey CFSTR("NoDeviceError")
#define kNoDeviceErrorDescKey CFSTR("NoDeviceErrorDesc")
#define kPasswordInvalidKey CFSTR("PasswordInvalid")
#define kPasswordInvalidDescKey CFSTR("PasswordInvalidDesc")
#define kPasswordNotAsciiKey CFSTR("PasswordNotAscii")
#define kPasswordNotAsciiDescKey CFSTR("PasswordNotAsciiDesc")
#define kSecureEraseFailedKey CFSTR("SecureEraseFailed")
#define kSecureEraseFailedInfoKey CFSTR("SecureEraseFailedInfo")
#define kEraseDriveNamesKey CFSTR("EraseDriveNames")
#define kEstimatedTextUnderAMinuteKey CFSTR("EstimatedTextUnderAMinute")
#define kEstimatedTextOverdueKey CFSTR("EstimatedTextOverdue")
#define kEstimatedTextUnknownKey CFSTR("EstimatedTextUnknown")
#define kEraseNotStartedKey CFSTR("EraseNotStarted")
#define kEraseNotStartedDescKey CFSTR("EraseNotStartedDesc")
#define kQuitDuringEraseKey CFSTR("QuitDuringErase")
#define kQuitDuringEraseDescKey CFSTR("QuitDuringEraseDesc")
#define kStartUpFailedKey CFSTR("StartUpFailed")
#define kEraseButtonKey CFSTR("EraseButton")
#define kEnhancedEraseButtonKey CFSTR("EnhancedEraseButton")

// Keys of the set password window's alerts: its refusals of what was typed, its outcome.
#define kNewPasswordEmptyKey CFSTR("NewPasswordEmpty")
#define kNewPasswordEmptyDescKey CFSTR("NewPasswordEmptyDesc")
#define kNewPasswordMismatchKey CFSTR("NewPasswordMismatch")
#define kNewPasswordMismatchDescKey CFSTR("NewPasswordMismatchDesc")
#define kNewPasswordTooLongKey CFSTR("NewPasswordTooLong")
#define kNewPasswordTooLongDescKey CFSTR("NewPasswordTooLongDesc")
#define kNewPasswordNotPrintableKey CFSTR("NewPasswordNotPrintable")
#define kNewPasswordNotPrintableDescKey CFSTR("NewPasswordNotPrintableDesc")
#define kPasswordSetKey CFSTR("PasswordSet")
#define kPasswordSetDescKey CFSTR("PasswordSetDesc")
#define kSetPasswordFailedKey CFSTR("SetPasswordFailed")
#define kSetPasswordFailedDescKey CFSTR("SetPasswordFailedDesc")

// Keys of the alerts for the bridge driver's codes that no password can mend (see
// flows/DriveErrorAlert.cpp).
#define kAttemptsExhaustedErrorKey CFSTR("AttemptsExhaustedError")
#define kAttemptsExhaustedErrorDescKey CFSTR("AttemptsExhaustedErrorDesc")
#define kSecurityFrozenErrorKey CFSTR("SecurityFrozenError")
#define kSecurityFrozenErrorDescKey CFSTR("SecurityFrozenErrorDesc")
#define kNoPassThroughErrorKey CFSTR("NoPassThroughError")
#define kNoPassThroughErrorDescKey CFSTR("NoPassThroughErrorDesc")
#define kNotPrivilegedErrorKey CFSTR("NotPrivilegedError")
#define kNotPrivilegedErrorDescKey CFSTR("NotPrivilegedErrorDesc")
#define kMasterPasswordErrorKey CFSTR("MasterPasswordError")
#define kMasterPasswordErrorDescKey CFSTR("MasterPasswordErrorDesc")
#define kDriveBusyErrorKey CFSTR("DriveBusyError")
#define kDriveBusyErrorDescKey CFSTR("DriveBusyErrorDesc")
#define kNotMountedErrorKey CFSTR("NotMountedError")
#define kNotMountedErrorDescKey CFSTR("NotMountedErrorDesc")
#define kHelperNotStartedErrorKey CFSTR("HelperNotStartedError")
#define kHelperNotStartedErrorDescKey CFSTR("HelperNotStartedErrorDesc")
#define kDriveChangedErrorKey CFSTR("DriveChangedError")
#define kDriveChangedErrorDescKey CFSTR("DriveChangedErrorDesc")
#define kNoPasswordSetErrorKey CFSTR("NoPasswordSetError")
#define kNoPasswordSetErrorDescKey CFSTR("NoPasswordSetErrorDesc")
#define kNotConnectedErrorKey CFSTR("NotConnectedError")
#define kNotConnectedErrorDescKey CFSTR("NotConnectedErrorDesc")
#define kUnlockFirstErrorKey CFSTR("UnlockFirstError")
#define kUnlockFirstErrorDescKey CFSTR("UnlockFirstErrorDesc")
// The erase's alert when the drive refused the master password.
#define kMasterPasswordRefusedKey CFSTR("MasterPasswordRefused")
#define kMasterPasswordRefusedDescKey CFSTR("MasterPasswordRefusedDesc")

// Keys of the unlock with the master password: the window's prompt for it, the drive's refusal
// of the password, a drive at level maximum, and its outcome.
#define kMasterPasswordPromptKey CFSTR("MasterPasswordPrompt")
#define kMasterUnlockPromptKey CFSTR("MasterUnlockPrompt")
#define kMasterUnlockRefusedDescKey CFSTR("MasterUnlockRefusedDesc")
#define kMasterFileUnlockRefusedDescKey CFSTR("MasterFileUnlockRefusedDesc")
#define kMasterAtMaximumErrorKey CFSTR("MasterAtMaximumError")
#define kMasterAtMaximumErrorDescKey CFSTR("MasterAtMaximumErrorDesc")
#define kReasonMasterAtMaximumKey CFSTR("ReasonMasterAtMaximum")

// Keys of the list of drives an unlock or an erase failed on, and of each one's reason, and of
// the list of those it was done on.
#define kDrivesNotUnlockedKey CFSTR("DrivesNotUnlocked")
#define kDrivesNotErasedKey CFSTR("DrivesNotErased")
#define kDrivesUnlockedKey CFSTR("DrivesUnlocked")
#define kDrivesErasedKey CFSTR("DrivesErased")
#define kDrivesNotUsableKey CFSTR("DrivesNotUsable")
#define kDrivesPasswordNotSetKey CFSTR("DrivesPasswordNotSet")
#define kDrivesPasswordSetKey CFSTR("DrivesPasswordSet")
#define kDrivesUsableKey CFSTR("DrivesUsable")
#define kReasonRefusedKey CFSTR("ReasonRefused")
#define kReasonAttemptsExhaustedKey CFSTR("ReasonAttemptsExhausted")
#define kReasonSecurityFrozenKey CFSTR("ReasonSecurityFrozen")
#define kReasonNoPassThroughKey CFSTR("ReasonNoPassThrough")
#define kReasonNotPrivilegedKey CFSTR("ReasonNotPrivileged")
#define kReasonMasterPasswordKey CFSTR("ReasonMasterPassword")
#define kReasonBusyKey CFSTR("ReasonBusy")
#define kReasonNotMountedKey CFSTR("ReasonNotMounted")
#define kReasonDriveChangedKey CFSTR("ReasonDriveChanged")
#define kReasonHelperNotStartedKey CFSTR("ReasonHelperNotStarted")
#define kReasonNoPasswordSetKey CFSTR("ReasonNoPasswordSet")
#define kReasonNotConnectedKey CFSTR("ReasonNotConnected")
#define kReasonLockedKey CFSTR("ReasonLocked")
#define kReasonOtherKey CFSTR("ReasonOther")

// Keys of the drives window: each drive's block of lines, as the drive list words it.
#define kDrivesNoneFoundKey CFSTR("DrivesNoneFound")
#define kDriveHeadingKey CFSTR("DriveHeading")
#define kDriveCapacityKey CFSTR("DriveCapacity")
#define kDecimalMarkKey CFSTR("DecimalMark")
#define kDriveNotReadKey CFSTR("DriveNotRead")
#define kDriveNoSecurityKey CFSTR("DriveNoSecurity")
#define kDriveNoPasswordKey CFSTR("DriveNoPassword")
#define kDrivePasswordUnlockedKey CFSTR("DrivePasswordUnlocked")
#define kDriveLockedKey CFSTR("DriveLocked")
#define kDriveAttemptsUsedUpKey CFSTR("DriveAttemptsUsedUp")
#define kDriveFrozenKey CFSTR("DriveFrozen")
#define kDriveLevelHighKey CFSTR("DriveLevelHigh")
#define kDriveLevelMaximumKey CFSTR("DriveLevelMaximum")
#define kDriveEnhancedOfferedKey CFSTR("DriveEnhancedOffered")
#define kDriveEnhancedNotOfferedKey CFSTR("DriveEnhancedNotOffered")
#define kDriveEraseTimesKey CFSTR("DriveEraseTimes")
#define kDriveEstimateAboutKey CFSTR("DriveEstimateAbout")
#define kDriveEstimateMoreKey CFSTR("DriveEstimateMore")
#define kDriveEstimateNoneKey CFSTR("DriveEstimateNone")
