// The codes a bridge driver answers with when the drive is in a state that no password can
// change, or the request cannot be carried out as asked. Both drivers (the simulated bridge
// and the SAT driver for real drives) return them, and the flows choose the alert by them.
//
//   outcome                                           code
//   ------------------------------------------------  ------------------------------------
//   the password was wrong                            kIOReturnNotPermitted     0xe00002e2
//   the unlock attempts are used up (word 128 bit 4)  kZTReturnAttemptsExhausted 0xe3ff8001
//   the drive's security is frozen (word 128 bit 3)   kZTReturnSecurityFrozen    0xe3ff8002
//   the bridge passes no ATA command (SAT 16 and 12)  kZTReturnNoPassThrough     0xe3ff8003
//   the disk cannot be opened for lack of rights      kIOReturnNotPrivileged    0xe00002c1
//   the erase needs the drive's master password       kZTReturnNeedsMasterPassword 0xe3ff8004
//   a partition of the drive is mounted or open       kIOReturnBusy             0xe00002d5
//   the drive was unlocked but could not be mounted   kZTReturnNotMounted        0xe3ff8005
//   the helper that reaches real drives with root     kZTReturnHelperNotStarted  0xe3ff8006
//   rights could not be started (refused, dismissed,
//   or nothing to ask for the rights with)
//   the node no longer reaches the drive found at     kZTReturnDriveChanged      0xe3ff8007
//   start (another device, or another drive: its
//   model or serial differs)
//   the drive has no password set: nothing to unlock  kZTReturnNoPasswordSet     0xe3ff8008
//   or remove, and nothing was sent
//
// The driver's own codes are IOKit vendor-specific codes (system 0x38, sub-system 0xffe).
#pragma once

#include "return_codes.h"

constexpr kern_return_t kZTReturnAttemptsExhausted = kern_return_t(0xE3FF8001);
constexpr kern_return_t kZTReturnSecurityFrozen = kern_return_t(0xE3FF8002);
constexpr kern_return_t kZTReturnNoPassThrough = kern_return_t(0xE3FF8003);
constexpr kern_return_t kZTReturnNeedsMasterPassword = kern_return_t(0xE3FF8004);
constexpr kern_return_t kZTReturnNotMounted = kern_return_t(0xE3FF8005);
constexpr kern_return_t kZTReturnHelperNotStarted = kern_return_t(0xE3FF8006);
constexpr kern_return_t kZTReturnDriveChanged = kern_return_t(0xE3FF8007);
constexpr kern_return_t kZTReturnNoPasswordSet = kern_return_t(0xE3FF8008);
