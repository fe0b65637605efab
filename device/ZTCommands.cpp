#include "device/ZTCommands.h"

#include <string.h>

// Wire shapes, one method call per command:
//
//   selector  command                     call form               input         output (capacity)
//   0         ZTCmdTest                   scalarI_scalarO         none          none (0)
//   1         ZTCmdUnlock                 structureI_structureO   block, 32     none (0)
//   1         ZTCmdUnlockWithMasterPassword structureI_structureO control word and
//                                                                 master, 34    none (0)
//   1         ZTCmdUnlockWithGivenMasterPassword scalarI_scalarO 1 scalar:   none (0)
//                                                                 0x0001
//   2         ZTCmdMountDrive             scalarI_scalarO         none          none (0)
//   3         ZTCmdUnlockAndMount         structureI_structureO   block, 32     none (0)
//   4         ZTCmdGetSecurityStatus      scalarI_structureO      none          record (12)
//   5         ZTCmdSetSecurityPassword    structureI_structureO   block, 32     none (0)
//   5         ZTCmdSetSecurityPasswordAtLevel structureI_structureO control word and
//                                                                 block, 34     none (0)
//   6         ZTCmdDisableSecurityPassword structureI_structureO  block, 32     none (0)
//   7         ZTCmdPrepareSecureErase     scalarI_scalarO         none          none (0)
//   7         ZTCmdPrepareSecureEraseWith structureI_structureO   master, 32    none (0)
//   8         ZTCmdSecureEraseUnit        scalarI_scalarO         none          none (0)
//   8         ZTCmdSecureEraseUnitEnhanced scalarI_scalarO        control word  none (0)
//                                                                 0x0002, 1
//   9         ZTCmdDescribeDrive          scalarI_structureO      none          record (80)
//
// The size written back by the driver is never read: a short status answer (or drive record)
// leaves the rest of the caller's record as it was.

static kern_return_t SendNoData(io_connect_t connection, int selector) {
    std::uint32_t size = 0;
    return io_connect_method_scalarI_scalarO(connection, selector, nullptr, 0, nullptr, &size);
}

static kern_return_t SendPasswordBlock(io_connect_t connection, int selector,
                                       const UInt8* passwordBlock) {
    std::uint32_t size = 0;
    return io_connect_method_structureI_structureO(connection, selector,
                                                   reinterpret_cast<const char*>(passwordBlock),
                                                   kPasswordBlockSize, nullptr, &size);
}

kern_return_t ZTCmdTest(io_connect_t connection) {
    return SendNoData(connection, kZTCmdTest);
}

kern_return_t ZTCmdUnlock(io_connect_t connection, const UInt8* passwordBlock) {
    return SendPasswordBlock(connection, kZTCmdUnlock, passwordBlock);
}

kern_return_t ZTCmdUnlockWithMasterPassword(io_connect_t connection, const UInt8* masterBlock) {
    // The control word is little-endian: bit 0, the master identifier, is the first byte's.
    UInt8 input[2 + kPasswordBlockSize];
    input[0] = 0x01;
    input[1] = 0x00;
    memcpy(input + 2, masterBlock, kPasswordBlockSize);
    std::uint32_t size = 0;
    kern_return_t result = io_connect_method_structureI_structureO(
        connection, kZTCmdUnlock, reinterpret_cast<const char*>(input), sizeof(input), nullptr,
        &size);
    explicit_bzero(input, sizeof(input));
    return result;
}

kern_return_t ZTCmdUnlockWithGivenMasterPassword(io_connect_t connection) {
    // The control word alone, with only the master identifier: the driver's own master.
    const int control = 0x0001;
    std::uint32_t size = 0;
    return io_connect_method_scalarI_scalarO(connection, kZTCmdUnlock, &control, 1, nullptr, &size);
}

kern_return_t ZTCmdMountDrive(io_connect_t connection) {
    return SendNoData(connection, kZTCmdMountDrive);
}

kern_return_t ZTCmdUnlockAndMount(io_connect_t connection, const UInt8* passwordBlock) {
    return SendPasswordBlock(connection, kZTCmdUnlockAndMount, passwordBlock);
}

kern_return_t ZTCmdGetSecurityStatus(io_connect_t connection, SecurityStatus* status) {
    std::uint32_t size = sizeof(SecurityStatus);
    return io_connect_method_scalarI_structureO(connection, kZTCmdGetSecurityStatus, nullptr, 0,
                                                reinterpret_cast<char*>(status), &size);
}

kern_return_t ZTCmdSetSecurityPassword(io_connect_t connection, const UInt8* passwordBlock) {
    return SendPasswordBlock(connection, kZTCmdSetSecurityPassword, passwordBlock);
}

kern_return_t ZTCmdSetSecurityPasswordAtLevel(io_connect_t connection, const UInt8* passwordBlock,
                                              Boolean maximum) {
    // The control word is little-endian: bit 8 is the second byte's bit 0.
    UInt8 input[2 + kPasswordBlockSize];
    input[0] = 0;
    input[1] = maximum ? 0x01 : 0x00;
    memcpy(input + 2, passwordBlock, kPasswordBlockSize);
    std::uint32_t size = 0;
    kern_return_t result = io_connect_method_structureI_structureO(
        connection, kZTCmdSetSecurityPassword, reinterpret_cast<const char*>(input), sizeof(input),
        nullptr, &size);
    explicit_bzero(input, sizeof(input));
    return result;
}

kern_return_t ZTCmdDisableSecurityPassword(io_connect_t connection, const UInt8* passwordBlock) {
    return SendPasswordBlock(connection, kZTCmdDisableSecurityPassword, passwordBlock);
}

kern_return_t ZTCmdPrepareSecureErase(io_connect_t connection) {
    return SendNoData(connection, kZTCmdPrepareSecureErase);
}

kern_return_t ZTCmdPrepareSecureEraseWith(io_connect_t connection, const UInt8* masterBlock) {
    return SendPasswordBlock(connection, kZTCmdPrepareSecureErase, masterBlock);
}

kern_return_t ZTCmdSecureEraseUnit(io_connect_t connection) {
    return SendNoData(connection, kZTCmdSecureEraseUnit);
}

kern_return_t ZTCmdDescribeDrive(io_connect_t connection, DriveRecord* record) {
    std::uint32_t size = sizeof(DriveRecord);
    return io_connect_method_scalarI_structureO(connection, kZTCmdDescribeDrive, nullptr, 0,
                                                reinterpret_cast<char*>(record), &size);
}

kern_return_t ZTCmdSecureEraseUnitEnhanced(io_connect_t connection) {
    const int control = 0x0002;  // bit 1: the enhanced erase
    std::uint32_t size = 0;
    return io_connect_method_scalarI_scalarO(connection, kZTCmdSecureEraseUnit, &control, 1,
                                             nullptr, &size);
}
