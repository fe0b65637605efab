// Reading what a bridge answered to an ATA PASS-THROUGH command: the sense data in either
// format, the ATA registers it may carry, and one verdict from the SCSI status, the host and
// driver status and the registers together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sat/sg_transport.h"

namespace plat::sat {

// The ATA registers a bridge returns (28-bit view).
struct AtaRegisters {
    std::uint8_t error = 0;
    std::uint8_t status = 0;
    std::uint8_t device = 0;
    std::uint8_t count = 0;
};

inline constexpr std::uint8_t kAtaStatusErr = 0x01;
inline constexpr std::uint8_t kAtaStatusDf = 0x20;
inline constexpr std::uint8_t kAtaStatusBsy = 0x80;
inline constexpr std::uint8_t kAtaErrorAbrt = 0x04;

// SCSI sense keys and codes that matter here.
inline constexpr std::uint8_t kSenseNoSense = 0x0;
inline constexpr std::uint8_t kSenseRecoveredError = 0x1;
inline constexpr std::uint8_t kSenseNotReady = 0x2;
inline constexpr std::uint8_t kSenseIllegalRequest = 0x5;
inline constexpr std::uint8_t kSenseUnitAttention = 0x6;
inline constexpr std::uint8_t kSenseAbortedCommand = 0xb;
inline constexpr std::uint8_t kAscInvalidOpcode = 0x20;

struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    std::optional<AtaRegisters> registers;  // from the ATA Status Return descriptor or 00/1D
};

// Decodes sense data of response code 0x70 to 0x73; nothing for sense that is short, of
// another response code or otherwise unreadable.
std::optional<Sense> decodeSense(const std::uint8_t* sense, std::size_t length);

// What became of a command.
enum class Verdict {
    Success,
    InvalidOpcode,  // the bridge does not know this pass-through command block
    Refused,        // the drive aborted the command (ABRT)
    DeviceFault,    // the drive reported an error other than an abort, or a device fault
    NotReady,       // not ready, unit attention, busy: nothing was carried out
    Timeout,
    NoResponse,     // the device is gone or does not answer
    NotPrivileged,  // the system refused the command for lack of rights
    NoPassThrough,  // the node takes no SCSI commands at all
    Failed,         // any other failure, and every answer that cannot be read
};

struct Outcome {
    Verdict verdict = Verdict::Failed;
    std::optional<Sense> sense;
    int resid = 0;  // data bytes not transferred
};

// Judges one command's result. A command counts as carried out only when nothing says
// otherwise: no ioctl error, host and driver status clean, and either GOOD status with no
// error in the sense, or ATA registers (CK_COND) whose status shows neither ERR nor DF.
Outcome judge(const SgResult& result);

// Whether a command judged Failed was answered with CHECK CONDITION and NO SENSE or RECOVERED
// ERROR but without the ATA registers: the bridge reports no error and leaves out what would
// show the command was carried out, so only the drive's own state can tell.
bool answeredWithoutRegisters(const Outcome& outcome);

}  // namespace plat::sat
