// The SAT driver proper: the bridge's nine commands (the DriveService operations, by the
// selector each stands for) carried out on real drives with ATA PASS-THROUGH over SG_IO.
//
//   selector  what is sent                                        code on failure
//   --------  --------------------------------------------------  ---------------------------
//   0 test    IDENTIFY DEVICE                                     see "Codes"
//   1         SECURITY UNLOCK, user password (the 34-byte form:   refused: see "Refusals"
//             the password its control word says; the scalar      scalar form without a file:
//             form: the master password of the file)              kZTReturnNeedsMasterPassword
//   2 mount   IDENTIFY DEVICE; then the host's mount              locked: kIOReturnNotPermitted;
//                                                                 kZTReturnNotMounted
//   3         as 1, then the host's mount                         as 1; kZTReturnNotMounted
//   4 status  IDENTIFY DEVICE, the 12-byte answer; without a      see "Codes"
//             master password file, kStatusEraseNeedsMasterPassword
//             in its flags byte, with one,
//             kStatusHoldsGivenMasterPassword
//   5         SECURITY SET PASSWORD, user password, level high    refused: see "Refusals"
//   6         SECURITY DISABLE PASSWORD, user password            refused: see "Refusals"
//   7         (disk opened a second time, with O_EXCL, and its    no master password, neither
//             block-device lock taken) IDENTIFY DEVICE for the    given nor from the file:
//             erase estimate and the drive's model and serial,    kZTReturnNeedsMasterPassword;
//             SECURITY ERASE PREPARE; the master password block   EBUSY, lock held elsewhere:
//             the call may bring is kept for 8, in locked memory  kIOReturnBusy; another drive:
//                                                                 kZTReturnDriveChanged
//   8         SECURITY ERASE UNIT, master password (7's, else     no master password:
//             the file's), normal erase, or enhanced (word 0      kZTReturnNeedsMasterPassword;
//             bit 1) when the call's control word asks (on the    no 7 before: kIOReturnNotReady;
//             O_EXCL descriptor of 7), IDENTIFY DEVICE; then the  not confirmed: see below; a
//             lock is released and that descriptor closed         drive without the enhanced
//                                                                 erase aborts it: see "Refusals"
//
// Erase timeouts: 8's pass-through may run as long as IDENTIFY word 89 (normal) or word 90
// (enhanced) allows (sat/ata_security.h, eraseTimeoutMs); 7 answers the longer of the two where
// the drive offers the enhanced erase, since the mode comes with 8 only.
//
// Describe (no selector: the drive list, zantrel-unlock --list): without a session, on a
// descriptor opened for it alone and closed after, IDENTIFY DEVICE and nothing else; the codes
// are test's, and kIOReturnBusy while another command runs on the drive.
//
// No password: when the session's last IDENTIFY DEVICE (of 0, 2, 4 or 7) said the feature set
// is supported but no password is set, 1, 3 and 6 send nothing and answer
// kZTReturnNoPasswordSet.
//
// Confirmation: after an unlock or a password removal the bridge called done, IDENTIFY DEVICE
// is read, and a drive still locked (word 128 bit 2), or still with a password (bit 1), makes
// it a refusal after all. A bridge that answers CHECK CONDITION with NO SENSE or RECOVERED
// ERROR but leaves out the ATA registers is judged the same way: the command counts as done
// when IDENTIFY says so, and as failed when IDENTIFY cannot be read. After an erase unit the bridge
// called done, the erase counts only when IDENTIFY DEVICE can be read and says the feature set is
// supported, disabled and not locked; otherwise the code is that of the refusal, or of the IDENTIFY
// that failed.
//
// The same drive: a node's st_rdev is recorded at discovery (or at the first open) and every
// open of a session must find the same one; the model and serial of IDENTIFY DEVICE are
// recorded the same way and every IDENTIFY of 0, 2, 4 and 7 must find the same ones. Otherwise
// the answer is kZTReturnDriveChanged and nothing else is sent.
//
// The erase sequence closes no descriptor open for writing between 7 and 8 (closing one makes
// udev probe the disk, and a read reaching the drive between the two makes it abort 8), and
// holds the whole disk's BSD lock (flock LOCK_EX, which udev honours by not probing) from
// before 7's commands until after 8's IDENTIFY.
//
// Refusals: after a refused security command IDENTIFY DEVICE is read; word 128 bit 4 gives
// kZTReturnAttemptsExhausted, bit 3 kZTReturnSecurityFrozen, otherwise (or when IDENTIFY fails
// too) kIOReturnNotPermitted. Codes: see codeForVerdict (ata_security.h); an abort of IDENTIFY
// is kIOReturnIOError. A disk that could not be opened answers every command with the code of
// its open: EACCES or EPERM kIOReturnNotPrivileged. A command arriving while another runs on
// the same drive (an erase) gets kIOReturnBusy. A successful 7 tells how long 8 may
// run: the drive's own estimate, twice, and ten minutes, or 24 hours without one. Any selector
// other than 8 gives up an erase armed by 7, as the drive itself does, and so does closing the
// session. Nothing is ever retried with a password: every wrong one costs the drive one of its
// attempts.
#pragma once

#include <sys/types.h>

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
    // What the node was at discovery: its st_rdev (0 when it could not be opened then), and
    // whether IDENTIFY DEVICE was read, with the model and serial it gave (identifyString).
    dev_t device = 0;
    bool identified = false;
    std::string model;
    std::string serial;
};

// The flags every drive is opened with (and O_EXCL added for the erase): read-only. ATA
// PASS-THROUGH needs CAP_SYS_RAWIO whatever the mode, and closing a descriptor opened for
// writing wakes udev's watch, which probes the disk and has the kernel read its partition
// table again: on a locked drive, seconds of failed reads that hold every other open.
int driveOpenFlags();

std::shared_ptr<DriveService> makeSatDriveService(std::vector<ServedDrive> drives,
                                                  std::shared_ptr<const MasterPassword> master,
                                                  HostCalls& host);

}  // namespace plat::sat
