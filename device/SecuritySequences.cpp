#include "device/SecuritySequences.h"

#include <ata/security_status.h>
#include <ata/security_word.h>
#include <bridge_errors.h>

#include <cstdio>
#include <cstring>

#include "app/GlobalState.h"
#include "device/DeviceDiscovery.h"
#include "device/ZTCommands.h"

namespace {

// The commands a sequence sends once the status query is done; returns the last one's status.
typedef kern_return_t (*DeviceSteps)(io_connect_t connection, const void* context);

struct UnlockContext {
    const UInt8* passwordBlock;
    Boolean removePassword;
    SecurityStatus* status;  // the record the status query filled
};

struct SetPasswordContext {
    const UInt8* passwordBlock;
    Boolean maximum;
    SecurityStatus* status;
};

// The state the status query showed that no password can change, as the code of its alert:
// frozen, or locked with its unlock attempts used up; 0 otherwise (also when the drive does
// not report the security feature set). The record is cleared for the next device, so that a
// short answer of that one is not read as this one's state.
kern_return_t StateNoPasswordChanges(SecurityStatus* status, UInt16* state) {
    namespace word = plat::security_word;
    *state = status->securityState;
    std::memset(status, 0, sizeof(*status));
    if (!(*state & word::kSupported))
        return 0;
    if (*state & word::kFrozen)
        return kZTReturnSecurityFrozen;
    if ((*state & word::kLocked) && (*state & word::kCountExpired))
        return kZTReturnAttemptsExhausted;
    return 0;
}

// The state that keeps the master password from unlocking the drive, as the code of its alert:
// that of StateNoPasswordChanges, no password to unlock, or level maximum, where the drive
// refuses the master password by design; 0 otherwise.
kern_return_t StateMasterCannotUnlock(SecurityStatus* status) {
    namespace word = plat::security_word;
    UInt16 state = 0;
    if (kern_return_t refusal = StateNoPasswordChanges(status, &state))
        return refusal;
    if (!(state & word::kSupported))
        return 0;
    if (!(state & word::kEnabled))
        return kZTReturnNoPasswordSet;
    if (state & word::kLevelMaximum)
        return kZTMasterAtMaximumErr;
    return 0;
}

// "…" in Mac OS Roman: the list of names was cut short here.
constexpr unsigned char kNamesCut = 0xC9;

// Adds the registry name of service to the length-prefixed list names, after ", " when it is
// not the first. A name that would not leave room for ", …" ends the list with that instead;
// nothing is added after the cut. A name the registry does not give is left out.
void AppendDeviceName(io_service_t service, Str255 names) {
    unsigned length = names[0];
    if (length > 0 && names[length] == kNamesCut)
        return;
    io_name_t name;
    if (IORegistryEntryGetName(service, name) != 0)
        return;
    std::size_t nameLength = std::strlen(name);
    const char* separator = length > 0 ? ", " : "";
    std::size_t separatorLength = std::strlen(separator);
    if (length + separatorLength + nameLength <= 252) {
        std::memcpy(names + 1 + length, separator, separatorLength);
        std::memcpy(names + 1 + length + separatorLength, name, nameLength);
        names[0] = static_cast<unsigned char>(length + separatorLength + nameLength);
    } else {
        std::memcpy(names + 1 + length, separator, separatorLength);
        names[1 + length + separatorLength] = kNamesCut;
        names[0] = static_cast<unsigned char>(length + separatorLength + 1);
    }
}

// Notes a device the operation was done on in the state record.
void RecordDriveDone(io_service_t service) {
    if (global.drivesDoneCount >= kMaxDriveFailures)
        return;
    if (IORegistryEntryGetName(service, global.drivesDone[global.drivesDoneCount]) != 0)
        global.drivesDone[global.drivesDoneCount][0] = 0;
    ++global.drivesDoneCount;
}

// Notes a device the operation failed on in the state record.
void RecordDriveFailure(io_service_t service, kern_return_t result) {
    if (global.driveFailureCount >= kMaxDriveFailures)
        return;
    DriveFailure& failure = global.driveFailures[global.driveFailureCount++];
    failure.result = result;
    if (IORegistryEntryGetName(service, failure.name) != 0)
        failure.name[0] = 0;
}

// The loop the sequences share. When statusIsResult is set, the status query is the operation
// itself: it fills the caller's record and its status becomes the result, the last device's
// (steps, if any, run only after a query that worked).
// Otherwise the result is the first device's failure. When names is not null, every device's
// registry name is added to it.
// Opens a connection to the device: its class first, then the connection, each failure told.
kern_return_t OpenDeviceConnection(io_service_t service, io_connect_t* connection) {
    io_name_t className;
    kern_return_t result = IOObjectGetClass(service, className);
    if (result != 0) {
        Diagnostic("Failed to get class name.");
        return result;
    }
    result = IOServiceOpen(service, mach_task_self_, 0, connection);
    if (result != 0)
        Diagnostic("Failed to connect to class.");
    return result;
}

kern_return_t ForEachDevice(io_iterator_t iterator, SecurityStatus* status, bool statusIsResult,
                            DeviceSteps steps, const void* context, StringPtr names = nullptr) {
    kern_return_t result = 0;
    kern_return_t firstFailure = 0;
    bool sawDevice = false;
    global.drivesReached = 0;
    global.driveFailureCount = 0;
    global.drivesDoneCount = 0;
    io_service_t service;
    while ((service = IOIteratorNext(iterator)) != 0) {
        sawDevice = true;
        ++global.drivesReached;
        if (names != nullptr)
            AppendDeviceName(service, names);
        io_connect_t connection = 0;
        result = OpenDeviceConnection(service, &connection);
        if (result == 0) {
            kern_return_t statusResult = ZTCmdGetSecurityStatus(connection, status);
            if (statusResult != 0)
                Diagnostic("Error ZTCmdTest failed!");
            if (statusIsResult)
                result = statusResult;
            if (steps != nullptr && result == 0)
                result = steps(connection, context);
            IOServiceClose(connection);
        }
        if (result != 0) {
            RecordDriveFailure(service, result);
            if (firstFailure == 0)
                firstFailure = result;
        } else {
            RecordDriveDone(service);
        }
        if (IOObjectRelease(service) != 0)
            Diagnostic("Error releasing USB device object.");
    }
    // A lookup that found nothing must not pass for an operation that was done, and a device
    // that failed must not pass behind one that succeeded after it.
    if (!sawDevice)
        return kIOReturnNoDevice;
    return statusIsResult ? result : firstFailure;
}

// The outcome of a sequence that tries every device: no device, or the first device's failure
// (0 when none failed).
kern_return_t NoDeviceOrFirstFailure(kern_return_t result) {
    if (result == kIOReturnNoDevice)
        return result;
    return global.driveFailureCount > 0 ? global.driveFailures[0].result : 0;
}

kern_return_t UnlockSteps(io_connect_t connection, const void* context) {
    const UnlockContext* unlock = static_cast<const UnlockContext*>(context);
    // An attempt on a frozen drive, or one with no attempts left, can only be refused.
    UInt16 state = 0;
    if (kern_return_t refusal = StateNoPasswordChanges(unlock->status, &state))
        return refusal;
    kern_return_t result = ZTCmdUnlock(connection, unlock->passwordBlock);
    if (result != 0) {
        printf("Error ZTCmdUnlock failed!");
        return result;
    }
    if (unlock->removePassword) {
        result = ZTCmdDisableSecurityPassword(connection, unlock->passwordBlock);
        if (result != 0) {
            printf("Error ZTCmdDisableSecurityPassword failed!");
            return result;
        }
    }
    result = ZTCmdMountDrive(connection);
    if (result != 0)
        printf("Error ZTCmdMountDrive failed!");
    return result;
}

// The context is the master password block; the status record is that of the query.
struct MasterUnlockContext {
    const UInt8* masterBlock;
    SecurityStatus* status;
};

kern_return_t MasterUnlockSteps(io_connect_t connection, const void* context) {
    const MasterUnlockContext* unlock = static_cast<const MasterUnlockContext*>(context);
    if (kern_return_t refusal = StateMasterCannotUnlock(unlock->status))
        return refusal;
    kern_return_t result = unlock->masterBlock != nullptr
                               ? ZTCmdUnlockWithMasterPassword(connection, unlock->masterBlock)
                               : ZTCmdUnlockWithGivenMasterPassword(connection);
    if (result != 0) {
        printf("Error ZTCmdUnlockWithMasterPassword failed!");
        return result;
    }
    result = ZTCmdMountDrive(connection);
    if (result != 0)
        printf("Error ZTCmdMountDrive failed!");
    return result;
}

struct MasterUnlockCheck {
    SecurityStatus* status;
    UInt32 holdingGiven;  // devices that can take it whose driver holds the person's
    UInt32 canTakeIt;
};

kern_return_t MasterUnlockCheckSteps(io_connect_t, const void* context) {
    MasterUnlockCheck* check = static_cast<MasterUnlockCheck*>(const_cast<void*>(context));
    // Read before the state is taken, which clears the record for the next device.
    const bool holdsGiven = check->status->driverFlags & plat::kStatusHoldsGivenMasterPassword;
    if (kern_return_t refusal = StateMasterCannotUnlock(check->status))
        return refusal;
    check->canTakeIt++;
    if (holdsGiven)
        check->holdingGiven++;
    return 0;
}

// A locked drive keeps its password until it is given: set password is for an unlocked drive,
// or one without a password.
kern_return_t SetPasswordSteps(io_connect_t connection, const void* context) {
    const SetPasswordContext* set = static_cast<const SetPasswordContext*>(context);
    UInt16 state = 0;
    if (kern_return_t refusal = StateNoPasswordChanges(set->status, &state))
        return refusal;
    if ((state & plat::security_word::kSupported) && (state & plat::security_word::kLocked))
        return kZTDriveLockedErr;
    kern_return_t result =
        ZTCmdSetSecurityPasswordAtLevel(connection, set->passwordBlock, set->maximum);
    if (result != 0)
        printf("Error ZTCmdSetSecurityPassword failed!");
    return result;
}

// The master password block to erase with, or null for the driver's own, and the mode.
struct SecureEraseContext {
    const UInt8* masterBlock;
    Boolean enhanced;
};

kern_return_t SecureEraseSteps(io_connect_t connection, const void* context) {
    const SecureEraseContext* erase = static_cast<const SecureEraseContext*>(context);
    kern_return_t result = erase->masterBlock != nullptr
                               ? ZTCmdPrepareSecureEraseWith(connection, erase->masterBlock)
                               : ZTCmdPrepareSecureErase(connection);
    if (result != 0) {
        printf("Error ZTCmdPrepareSecureErase failed!");
        return result;
    }
    result = erase->enhanced ? ZTCmdSecureEraseUnitEnhanced(connection)
                             : ZTCmdSecureEraseUnit(connection);
    if (result != 0)
        printf("Error ZTCmdSecureEraseUnit failed!");
    return result;
}

// The states the status query shows that no password can change: frozen, or locked with its
// unlock attempts used up. The context is the record the query filled; it is cleared for the
// next device, so that a short answer of that one is not read as this one's state.
kern_return_t OpeningCheckSteps(io_connect_t, const void* context) {
    SecurityStatus* status = static_cast<SecurityStatus*>(const_cast<void*>(context));
    UInt16 state = 0;
    return StateNoPasswordChanges(status, &state);
}

struct EraseReadiness {
    SecurityStatus* status;
    Boolean masterGiven;
    UInt32 enhancedCount;          // devices that reported the enhanced erase
    UInt16 lastEnhancedEraseTime;  // the last device's enhanced estimate, 0 unless reported
};

// Whether the device can be erased with what the utility has: a driver without a master
// password of its own needs one given. Counts the device when it reports the enhanced erase.
// The flags, the security status and the enhanced estimate are cleared for the next device, so
// that a short answer of that one is not read as this one's.
kern_return_t EraseReadinessSteps(io_connect_t, const void* context) {
    namespace word = plat::security_word;
    EraseReadiness* readiness = static_cast<EraseReadiness*>(const_cast<void*>(context));
    UInt16 state = readiness->status->securityState;
    readiness->lastEnhancedEraseTime = 0;
    if ((state & word::kSupported) && (state & word::kEnhancedEraseSupported)) {
        ++readiness->enhancedCount;
        readiness->lastEnhancedEraseTime = readiness->status->enhancedEraseTime;
    }
    readiness->status->securityState = 0;
    readiness->status->enhancedEraseTime = 0;
    UInt8 flags = readiness->status->driverFlags;
    readiness->status->driverFlags = 0;
    if (!readiness->masterGiven && (flags & plat::kStatusEraseNeedsMasterPassword))
        return kZTReturnNeedsMasterPassword;
    return 0;
}

kern_return_t MountSteps(io_connect_t connection, const void*) {
    kern_return_t result = ZTCmdMountDrive(connection);
    if (result != 0)
        printf("Error ZTCmdMountDrive failed!");
    return result;
}

}  // namespace

kern_return_t UnlockATASecurityDevices(io_iterator_t iterator, const UInt8* passwordBlock,
                                       Boolean removePassword) {
    SecurityStatus status;
    std::memset(&status, 0, sizeof(status));
    UnlockContext context = {passwordBlock, removePassword, &status};
    return ForEachDevice(iterator, &status, false, UnlockSteps, &context);
}

kern_return_t UnlockWithMasterPasswordATASecurityDevices(io_iterator_t iterator,
                                                         const UInt8* masterBlock) {
    SecurityStatus status;
    std::memset(&status, 0, sizeof(status));
    MasterUnlockContext context = {masterBlock, &status};
    kern_return_t result = ForEachDevice(iterator, &status, true, MasterUnlockSteps, &context);
    return NoDeviceOrFirstFailure(result);
}

kern_return_t CheckMasterUnlockATASecurityDevices(io_iterator_t iterator, Boolean* givenByAll) {
    SecurityStatus status;
    std::memset(&status, 0, sizeof(status));
    MasterUnlockCheck check = {&status, 0, 0};
    kern_return_t result = ForEachDevice(iterator, &status, true, MasterUnlockCheckSteps, &check);
    if (givenByAll)
        *givenByAll = check.canTakeIt > 0 && check.holdingGiven == check.canTakeIt;
    return NoDeviceOrFirstFailure(result);
}

kern_return_t SetPasswordATASecurityDevices(io_iterator_t iterator, const UInt8* passwordBlock,
                                            Boolean maximum) {
    SecurityStatus status;
    std::memset(&status, 0, sizeof(status));
    SetPasswordContext context = {passwordBlock, maximum, &status};
    // A drive whose status cannot be read is sent nothing either: it fails with the query's
    // code, and the result is the first drive's failure.
    kern_return_t result = ForEachDevice(iterator, &status, true, SetPasswordSteps, &context);
    return NoDeviceOrFirstFailure(result);
}

kern_return_t GetATASecurityStatus(io_iterator_t iterator, SecurityStatus* status) {
    return ForEachDevice(iterator, status, true, nullptr, nullptr);
}

kern_return_t GetATASecurityStatusAndNames(io_iterator_t iterator, SecurityStatus* status,
                                           Str255 names, Boolean masterGiven,
                                           Boolean* enhancedOffered) {
    names[0] = 0;
    EraseReadiness readiness = {status, masterGiven, 0, 0};
    kern_return_t result =
        ForEachDevice(iterator, status, true, EraseReadinessSteps, &readiness, names);
    status->enhancedEraseTime = readiness.lastEnhancedEraseTime;
    if (enhancedOffered != nullptr)
        *enhancedOffered =
            global.drivesReached > 0 && readiness.enhancedCount == UInt32(global.drivesReached);
    for (UInt32 i = 0; i < global.driveFailureCount; ++i) {
        if (global.driveFailures[i].result == kZTReturnNeedsMasterPassword)
            return kZTReturnNeedsMasterPassword;
    }
    return result;
}

kern_return_t CheckATASecurityDevices(io_iterator_t iterator) {
    SecurityStatus status;
    std::memset(&status, 0, sizeof(status));
    kern_return_t result = ForEachDevice(iterator, &status, true, OpeningCheckSteps, &status);
    return NoDeviceOrFirstFailure(result);
}

kern_return_t SecureEraseATASecurityDevice(io_iterator_t iterator, const UInt8* masterBlock,
                                           Boolean enhanced) {
    SecurityStatus status;
    SecureEraseContext context = {masterBlock, enhanced};
    return ForEachDevice(iterator, &status, false, SecureEraseSteps, &context);
}

kern_return_t SendATASecurityMount(io_iterator_t iterator) {
    SecurityStatus status;
    return ForEachDevice(iterator, &status, false, MountSteps, nullptr);
}

kern_return_t DescribeATASecurityDevices(io_iterator_t iterator, DescribedDrive* drives,
                                         UInt32 capacity, UInt32* count) {
    kern_return_t firstFailure = 0;
    bool sawDevice = false;
    *count = 0;
    io_service_t service;
    while ((service = IOIteratorNext(iterator)) != 0) {
        sawDevice = true;
        DriveRecord record;
        std::memset(&record, 0, sizeof(record));
        io_connect_t connection = 0;
        kern_return_t result = OpenDeviceConnection(service, &connection);
        if (result == 0) {
            result = ZTCmdDescribeDrive(connection, &record);
            if (result != 0)
                Diagnostic("Error ZTCmdDescribeDrive failed!");
            IOServiceClose(connection);
        }
        if (result != 0 && firstFailure == 0)
            firstFailure = result;
        if (*count < capacity) {
            DescribedDrive& drive = drives[(*count)++];
            if (IORegistryEntryGetName(service, drive.name) != 0)
                drive.name[0] = 0;
            drive.result = result;
            if (result != 0)
                std::memset(&record, 0, sizeof(record));
            drive.record = record;
        }
        if (IOObjectRelease(service) != 0)
            Diagnostic("Error releasing USB device object.");
    }
    if (!sawDevice)
        return kIOReturnNoDevice;
    return firstFailure;
}
