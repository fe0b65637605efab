// The emulated disks' description and their shared state. The description (the JSON file named
// by ZT_EMULATED_DISKS) says what each made-up device path is; the state of each disk's drive
// lives in its own JSON file, which every process using the disk reads and writes under an
// exclusive flock of "<stateFile>.lock" around each command, so that they all see one drive.
//
// Description:
//   {"disks": [{"path": "/dev/zt-emulated/disk0", "stateFile": "/tmp/x/disk0.json", ...}]}
//
//   field                  default                  meaning
//   ---------------------  -----------------------  -----------------------------------------
//   path                   (required)               the made-up device path, absolute
//   stateFile              (required)               the drive's state file
//   model, serial,         "ZANTREL EMULATED DISK", IDENTIFY strings (at most 40, 20 and 8
//   firmware               "ZT0000000001", "1.0"    ASCII characters)
//   sectors                1953525168               capacity in 512-byte sectors
//   password               none                     user password (its bytes, at most 32)
//   masterPassword         "" (32 zero bytes)       master password
//   masterPasswordId       65534                    IDENTIFY word 92
//   security               "locked" with a          disabled | locked | unlocked | frozen
//                          password, else
//                          "disabled"
//   level                  "high"                   high | maximum (master password capability)
//   attemptsLeft           5                        unlock attempts left, 0 to 5
//   eraseTimeWord          0                        IDENTIFY word 89, as the drive reports it
//   enhancedEraseTimeWord  0                        IDENTIFY word 90
//   enhancedErase          false                    enhanced erase supported
//   eraseSeconds           1                        how long an erase unit takes, real seconds;
//                                                   negative: it never ends
//   enhancedEraseSeconds   eraseSeconds             the same for the enhanced erase
//   passThrough            [16, 12]                 the ATA PASS-THROUGH sizes the bridge passes
//   sense                  "descriptor"             the bridge's sense data format:
//                                                   descriptor | fixed | descriptor-always
//                                                   (below)
//   hidesErrors            false                    a faulty bridge: GOOD, without sense data,
//                                                   for every command the drive answered
//   returnsRegisters       true                     false: the bridge never returns the ATA
//                                                   registers (a refusal without them, CK_COND
//                                                   answered GOOD)
//   successWithoutRegisters                         true: CK_COND on success is answered
//                          false                    RECOVERED ERROR without the registers it
//                                                   announces
//   noRights               false                    open() fails with EACCES
//   partitionsHeld         false                    a partition is mounted or held open: an
//                                                   O_EXCL open fails with EBUSY (kept in the
//                                                   state, so a test can change it)
//   vendor                 "ATA"                    USB drive: the INQUIRY vendor (at most 8
//                                                   ASCII characters)
//   answerDelayMs          0                        USB drive: every command is answered this
//                                                   many milliseconds late, 0 to 600000
//   unplugAt               none                     USB drive: "ata XX" or "scsi XX" (XX two hex
//                                                   digits): the first command carrying ATA
//                                                   command XX in an ATA PASS-THROUGH, or with
//                                                   SCSI operation code XX, makes the drive leave
//                                                   the bus unanswered ("unplugged")
//
// The sense format: SG_IO on an emulated path gets the sense of a CHECK CONDITION at once, in
// descriptor format for "descriptor" and "descriptor-always", in fixed format for "fixed". The
// USB drive (zt-usb-drive) has no such channel: the host asks for the sense with REQUEST SENSE,
// and the drive answers it in the format its DESC bit asks for with "descriptor" (as a standard
// bridge does: Linux's usb-storage asks with DESC 0 and gets fixed format), always in fixed
// format with "fixed", always in descriptor format with "descriptor-always". The path, noRights
// and partitionsHeld mean nothing to the USB drive, and vendor, answerDelayMs and unplugAt
// nothing to the preload library.
//
// State (written by the first process that uses the disk, from the description):
//   {"security": "locked", "passwordSet": true, "locked": true, "frozen": false,
//    "level": "high", "userPassword": "<64 hex>", "masterPassword": "<64 hex>",
//    "masterPasswordId": 65534, "attemptsLeft": 5, "erasePrepared": false, "erasing": false,
//    "eraseEndsAt": 0, "erases": 0, "erased": false, "eraseEnhanced": false, "rescans": 0,
//    "partitionsHeld": false, "udevProbeUntil": 0,
//    "history": ["open rw", "ata16 ec 50/00", "blkrrpart", ...]}
//
// eraseEnhanced says whether the erase under way, or the last one, was the enhanced erase (word
// 0 bit 1 of the erase unit's block); eraseEndsAt is the wall-clock time (seconds since the
// epoch) an erase under way ends, -1 when it never does; rescans counts BLKRRPART calls;
// history lists what reached the disk: opens ("open ro|rw[ excl]" and the refusals "open eacces",
// "open ebusy"), each ATA PASS-THROUGH
// ("ata16|ata12 <command> <status>/<error>", "... refused" when the bridge did not pass it), a
// SCSI command the bridge does not know ("scsi <opcode> refused"), "erase done" when an erase
// unit has ended, "blkrrpart", "close", and "udev probe read" (below). The USB drive adds
// "usb reset" for a Bulk-Only Mass Storage Reset, "unplugged" when it leaves the bus, and
// "power on" when it is plugged in again (started on a state file that is there: the drive is
// power-cycled, locked again when it has a password); it does not list reads and writes.
//
// udev: closing a descriptor opened for writing makes udev probe the disk (its inotify watch
// sees IN_CLOSE_WRITE), and the probe's reads reach the drive a little later. The emulation
// plays the latest they can come: for two seconds after such a close (udevProbeUntil, wall
// clock), a command that finds the drive armed by SECURITY ERASE PREPARE is preceded by the
// probe's read ("udev probe read"), which disarms it, as any command but ERASE UNIT does,
// unless some descriptor holds the disk's block-device lock (flock LOCK_EX or LOCK_SH on an
// emulated descriptor, kept in "<stateFile>.blocklock"), which udev honours by waiting.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/ata_drive.h"
#include "emulator/sat_front.h"

namespace plat::emu {

// The command at which the USB drive leaves the bus: an ATA command carried by ATA
// PASS-THROUGH, or a SCSI operation code.
struct UnplugTrigger {
    bool ataCommand = false;
    std::uint8_t code = 0;
};

struct DiskDescription {
    std::string path;
    std::string stateFile;
    AtaIdentity identity;
    AtaSecurityState initial;  // the drive's state before any process touched it
    double eraseSeconds = 1.0;
    std::optional<double> enhancedEraseSeconds;  // eraseSeconds unless given
    SatSettings bridge;
    bool noRights = false;
    bool partitionsHeld = false;
    std::string vendor = "ATA";
    int answerDelayMs = 0;
    std::optional<UnplugTrigger> unplugAt;
};

struct DiskError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a description; fileName only names it in error messages.
std::vector<DiskDescription> parseDisks(const std::string& text, const std::string& fileName);

// The state of one disk: the drive's security state and the disk's own counters.
struct DiskState {
    AtaSecurityState security;
    double eraseEndsAt = 0;
    int rescans = 0;
    bool partitionsHeld = false;
    double udevProbeUntil = 0;
    std::vector<std::string> history;
};

DiskState initialState(const DiskDescription& disk);
nlohmann::ordered_json stateJson(const DiskState& state, const AtaDrive& drive);
DiskState stateFromJson(const nlohmann::json& json);

// The state file locked for one command: the constructor takes the lock (creating the state
// from the description when there is none yet), save() writes it back whole, and the destructor
// releases the lock.
class LockedState {
  public:
    explicit LockedState(const DiskDescription& disk);
    ~LockedState();
    LockedState(const LockedState&) = delete;
    LockedState& operator=(const LockedState&) = delete;

    DiskState& state() { return state_; }
    AtaDrive drive() const { return AtaDrive(disk_.identity, state_.security); }
    void save(const AtaDrive& drive);

  private:
    const DiskDescription& disk_;
    int lockFd_ = -1;
    DiskState state_;
};

// When an erase unit that has just begun on the drive ends: the wall-clock time, -1 for never;
// the enhanced erase takes enhancedEraseSeconds where given.
double eraseEndsAt(const DiskDescription& disk, const AtaDrive& drive);

// Ends an erase whose time has come, with "erase done" in the history.
void settleErase(LockedState& locked, AtaDrive& drive);

// The history entry of an ATA PASS-THROUGH the drive answered: "ata16 f2 51/04".
std::string passThroughEntry(const AtaPassThrough& command, const AtaResultRegisters& registers);

// The history entry of a command the bridge refused itself: "ata16 refused", "scsi 12 refused".
std::string refusedEntry(const std::uint8_t* cdb);

// The current wall-clock time in seconds.
double wallClock();

}  // namespace plat::emu
