// The operation sequences: each walks the iterator of a device lookup and, for every device,
// opens a connection, queries its security status, sends the operation's commands, closes the
// connection and releases the device. Every device is tried, whatever became of the others:
// the result is the first failure (a device whose class, connection or steps failed), success
// only when every device succeeded; kIOReturnNoDevice when the iterator yields no device at
// all. The state record gets how many devices were reached and, for the alerts, the name and
// code of each that failed (global.drivesReached, driveFailureCount, driveFailures), and the
// name of each it was done on (drivesDoneCount, drivesDone). The
// status query alone (GetATASecurityStatus, GetATASecurityStatusAndNames) still answers with
// the last device's status: it fills one record, the last device's.
#pragma once

#include <IOKit.h>

#include "device/DriveRecord.h"
#include "device/SecurityStatus.h"

// The utility's own code for a drive that set password leaves alone because it is locked: its
// password must be given (the drive unlocked) first. No driver answers it.
constexpr kern_return_t kZTDriveLockedErr = kern_return_t(0xE3FF8101);

// The utility's own code for a drive at security level maximum, which refuses its master
// password by design: only an erase is left for it. Nothing is sent to find it out.
constexpr kern_return_t kZTMasterAtMaximumErr = kern_return_t(0xE3FF8102);

// Unlock, then remove the password when asked, then mount, on every device. A device whose
// status shows it frozen (kZTReturnSecurityFrozen) or locked with its attempts used up
// (kZTReturnAttemptsExhausted) is sent no unlock.
kern_return_t UnlockATASecurityDevices(io_iterator_t iterator, const UInt8* passwordBlock,
                                       Boolean removePassword);
// Unlock with the master password, then mount, on every device: masterBlock, or when it is null
// the master password each driver holds, given to it by the person. A device whose status shows
// it frozen, locked with its attempts used up, without a password (kZTReturnNoPasswordSet) or at
// level maximum (kZTMasterAtMaximumErr) is sent nothing more. The result is the first device's
// failure.
kern_return_t UnlockWithMasterPasswordATASecurityDevices(io_iterator_t iterator,
                                                         const UInt8* masterBlock);
// The check before the master password is asked for: the status query of every device, and for
// each the state that keeps the master password from unlocking it, as above. Sends nothing but
// the status query. The result is the first device's failure. *givenByAll, when not null, says
// whether every device that could take the master password has a driver holding one the person
// gave (and there was one): then it need not be asked for.
kern_return_t CheckMasterUnlockATASecurityDevices(io_iterator_t iterator,
                                                  Boolean* givenByAll = nullptr);
// Sets the user password to passwordBlock at level high, or maximum, on every device; the
// master password is left as it is. A device whose status query fails, or whose status shows
// it frozen, locked with its attempts used up, or locked (kZTDriveLockedErr), is sent nothing
// more. The result is the first device's failure.
kern_return_t SetPasswordATASecurityDevices(io_iterator_t iterator, const UInt8* passwordBlock,
                                            Boolean maximum);
kern_return_t GetATASecurityStatus(io_iterator_t iterator, SecurityStatus* status);
// The status query that also lists the devices it reaches, for the person to see which drives
// an erase would act on: names gets the registry name of every device the iterator yields (an
// erase goes to each of them), separated by ", ", as the registry gives them; a list that
// would not fit ends with "…" (Mac OS Roman). The result is that of GetATASecurityStatus,
// except that a device whose driver holds no master password for its erase makes it
// kZTReturnNeedsMasterPassword, wherever it is in the list, unless masterGiven says the
// utility has one to give. When enhancedOffered is not null, it gets whether every device
// reached reported the enhanced erase as supported (security status bits 0 and 5; false when
// none was reached or one's status could not be read); status->enhancedEraseTime holds the
// last device's enhanced estimate, 0 unless it reported the enhanced erase.
kern_return_t GetATASecurityStatusAndNames(io_iterator_t iterator, SecurityStatus* status,
                                           Str255 names, Boolean masterGiven = false,
                                           Boolean* enhancedOffered = nullptr);
// The check made when the window opens, before anything is typed: the status query of every
// device, and for each the state that no password can change (frozen: kZTReturnSecurityFrozen;
// locked with its attempts used up: kZTReturnAttemptsExhausted) or the query's own failure.
// Sends nothing but the status query. The result is the first device's failure.
kern_return_t CheckATASecurityDevices(io_iterator_t iterator);
// Erase prepare and erase unit on every device; masterBlock, when not null, is the master
// password block erase prepare gives each driver for its erase unit. enhanced sends the erase
// unit in the enhanced mode (ZTCmdSecureEraseUnitEnhanced).
kern_return_t SecureEraseATASecurityDevice(io_iterator_t iterator,
                                           const UInt8* masterBlock = nullptr,
                                           Boolean enhanced = false);
kern_return_t SendATASecurityMount(io_iterator_t iterator);

// A device as describe drive found it, for the Drives window.
struct DescribedDrive {
    io_name_t name;        // its registry name, as the alerts give it
    kern_return_t result;  // describe drive's status, or that of the step before it that failed
    DriveRecord record;    // what the drive answered; all zero unless result is 0
};
// Describe drive on every device, in the iterator's order: the first `capacity` of them go into
// drives, and *count says how many did. Sends nothing but describe drive: no status query, no
// security command. The result is kIOReturnNoDevice when the iterator yields no device, else
// the first device's failure (each device's own is in its entry).
kern_return_t DescribeATASecurityDevices(io_iterator_t iterator, DescribedDrive* drives,
                                         UInt32 capacity, UInt32* count);
