// The SAT driver proper: the bridge's nine selectors carried out on real drives with ATA
// PASS-THROUGH over SG_IO, behind the DriveService interface.
//
//   selector  what is sent                                        code on failure
//   --------  --------------------------------------------------  ---------------------------
//   0 test    IDENTIFY DEVICE                                     see "Codes"
//   1         SECURITY UNLOCK, user password                      refused: see "Refusals"
//   2 mount   IDENTIFY DEVICE; then the host's mount              locked: kIOReturnNotPermitted;
//                                                                 kZTReturnNotMounted
//   3         as 1, then the host's mount                         as 1; kZTReturnNotMounted
//   4 status  IDENTIFY DEVICE, the 12-byte answer                 see "Codes"
//   5         SECURITY SET PASSWORD, user password, level high    refused: see "Refusals"
//   6         SECURITY DISABLE PASSWORD, user password            refused: see "Refusals"
//   7         (disk reopened with O_EXCL) IDENTIFY DEVICE for     no master password:
//             the erase estimate, SECURITY ERASE PREPARE          kZTReturnNeedsMasterPassword;
//                                                                 EBUSY: kIOReturnBusy
//   8         SECURITY ERASE UNIT, master password, normal erase  no master password:
//             (on the O_EXCL descriptor of 7, then closed)        kZTReturnNeedsMasterPassword;
//                                                                 no 7 before: kIOReturnNotReady
//
// Confirmation: after an unlock or a password removal the bridge called done, IDENTIFY DEVICE
// is read, and a drive still locked (word 128 bit 2), or still with a password (bit 1), makes
// it a refusal after all.
//
// Refusals: after a refused security command IDENTIFY DEVICE is read; word 128 bit 4 gives
// kZTReturnAttemptsExhausted, bit 3 kZTReturnSecurityFrozen, otherwise (or when IDENTIFY fails
// too) kIOReturnNotPermitted. Codes: see codeForVerdict (ata_security.h); an abort of IDENTIFY
// is kIOReturnIOError. A disk that could not be opened answers every command with the code of
// its open: EACCES or EPERM kIOReturnNotPrivileged. A command arriving while another runs on
// the same drive (an erase) gets kIOReturnBusy. After 7, eraseTimeoutMs() tells how long 8 may
// run: the drive's own estimate, twice, and ten minutes, or 24 hours without one. Any selector
// other than 8 gives up an erase armed by 7, as the drive itself does, and so does closing the
// session. Nothing is ever retried with a password: every wrong one costs the drive one of its
// attempts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sat/ata_security.h"
#include "sat/drive_service.h"
#include "sat/master_password.h"
#include "sat/sg_transport.h"

namespace plat::sat {

// A drive to serve: its node and what discovery learned of it.
struct ServedDrive {
    DriveInfo info;  // info.name is the node opened
    PassThroughSize passThrough = PassThroughSize::Sixteen;
};

// The flags every drive is opened with (and O_EXCL added for the erase).
int driveOpenFlags();

std::shared_ptr<DriveService> makeSatDriveService(std::vector<ServedDrive> drives,
                                                  std::shared_ptr<const MasterPassword> master,
                                                  HostCalls& host);

}  // namespace plat::sat
