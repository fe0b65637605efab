// The bridge's command set: one function per selector, each making exactly one method call
// on an open connection and returning its status unchanged.
#pragma once

#include <IOKit.h>

#include "bridge_commands.h"
#include "device/DriveRecord.h"
#include "device/SecurityStatus.h"

kern_return_t ZTCmdTest(io_connect_t connection);
kern_return_t ZTCmdUnlock(io_connect_t connection, const UInt8* passwordBlock);
// Unlock with the master password: the control word (bit 0, the master identifier) before the
// block.
kern_return_t ZTCmdUnlockWithMasterPassword(io_connect_t connection, const UInt8* masterBlock);
// Unlock with the master password the driver holds, which the person gave it
// (kStatusHoldsGivenMasterPassword in the status answer's driverFlags).
kern_return_t ZTCmdUnlockWithGivenMasterPassword(io_connect_t connection);
kern_return_t ZTCmdMountDrive(io_connect_t connection);
kern_return_t ZTCmdUnlockAndMount(io_connect_t connection, const UInt8* passwordBlock);
kern_return_t ZTCmdGetSecurityStatus(io_connect_t connection, SecurityStatus* status);
kern_return_t ZTCmdSetSecurityPassword(io_connect_t connection, const UInt8* passwordBlock);
// Set password with the level: the control word (maximum: bit 8; high: 0) before the block.
kern_return_t ZTCmdSetSecurityPasswordAtLevel(io_connect_t connection, const UInt8* passwordBlock,
                                              Boolean maximum);
kern_return_t ZTCmdDisableSecurityPassword(io_connect_t connection, const UInt8* passwordBlock);
kern_return_t ZTCmdPrepareSecureErase(io_connect_t connection);
// Erase prepare that gives the driver the master password block the erase unit after it sends.
kern_return_t ZTCmdPrepareSecureEraseWith(io_connect_t connection, const UInt8* masterBlock);
kern_return_t ZTCmdSecureEraseUnit(io_connect_t connection);
// What the drive says about itself (IDENTIFY DEVICE, nothing else is sent to the drive).
kern_return_t ZTCmdDescribeDrive(io_connect_t connection, DriveRecord* record);
// Erase unit in the enhanced mode: one scalar, the control word with bit 1 (kEraseEnhanced) set.
kern_return_t ZTCmdSecureEraseUnitEnhanced(io_connect_t connection);
