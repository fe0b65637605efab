// Sense data of an ATA PASS-THROUGH command, in the two formats bridges use.
//
// Descriptor format (response code 0x72 current, 0x73 deferred):
//
//   byte  content
//   ----  ---------------------------------------------------------------
//   0     response code 0x72 / 0x73
//   1     SENSE KEY (3:0)
//   2     ADDITIONAL SENSE CODE
//   3     ADDITIONAL SENSE CODE QUALIFIER
//   7     ADDITIONAL SENSE LENGTH (n - 7): the descriptors follow at byte 8
//   8..n  descriptors, each: type, additional length, that many bytes
//
// ATA Status Return descriptor (type 0x09, additional length 0x0c):
//
//   byte  content
//   ----  ---------------------------------------------------------------
//   0     0x09
//   1     0x0c
//   2     EXTEND (0)
//   3     ERROR
//   4     COUNT (15:8)
//   5     COUNT (7:0)
//   6     LBA (31:24)
//   7     LBA (7:0)
//   8     LBA (39:32)
//   9     LBA (15:8)
//   10    LBA (47:40)
//   11    LBA (23:16)
//   12    DEVICE
//   13    STATUS
//
// Fixed format (response code 0x70 current, 0x71 deferred; bit 7 VALID):
//
//   byte  content
//   ----  ---------------------------------------------------------------
//   0     VALID (7) | response code 0x70 / 0x71
//   2     SENSE KEY (3:0)
//   3-6   INFORMATION; for ATA PASS-THROUGH: ERROR, STATUS, DEVICE, COUNT (7:0)
//   7     ADDITIONAL SENSE LENGTH (n - 7)
//   8-11  COMMAND-SPECIFIC INFORMATION; for ATA PASS-THROUGH: EXTEND | flags | log index,
//         LBA (7:0), LBA (15:8), LBA (23:16)
//   12    ADDITIONAL SENSE CODE
//   13    ADDITIONAL SENSE CODE QUALIFIER
//
// In fixed format the INFORMATION field holds the ATA registers only when ASC/ASCQ is 0x00/0x1D
// (ATA PASS-THROUGH INFORMATION AVAILABLE); otherwise it means something else or nothing.
#include "sat/sat_sense.h"

#include <cerrno>

namespace plat::sat {

namespace {

constexpr std::uint8_t kStatusGood = 0x00;
constexpr std::uint8_t kStatusCheckCondition = 0x02;
constexpr std::uint8_t kStatusBusy = 0x08;
constexpr std::uint8_t kStatusReservationConflict = 0x18;
constexpr std::uint8_t kStatusTaskSetFull = 0x28;

// Host status (the SCSI mid-layer's DID_ codes).
constexpr std::uint16_t kDidOk = 0x00;
constexpr std::uint16_t kDidNoConnect = 0x01;
constexpr std::uint16_t kDidBusBusy = 0x02;
constexpr std::uint16_t kDidTimeOut = 0x03;
constexpr std::uint16_t kDidBadTarget = 0x04;
constexpr std::uint16_t kDidAbort = 0x05;
constexpr std::uint16_t kDidRequeue = 0x0d;
constexpr std::uint16_t kDidTransportDisrupted = 0x0e;
constexpr std::uint16_t kDidTransportFailfast = 0x0f;

// Driver status: the low nibble (DRIVER_ codes); DRIVER_SENSE only says sense was written.
constexpr std::uint16_t kDriverBusy = 0x01;
constexpr std::uint16_t kDriverTimeout = 0x06;
constexpr std::uint16_t kDriverSense = 0x08;

std::optional<Sense> decodeDescriptor(const std::uint8_t* s, std::size_t length) {
    if (length < 8)
        return std::nullopt;
    Sense sense;
    sense.key = s[1] & 0x0f;
    sense.asc = s[2];
    sense.ascq = s[3];
    std::size_t end = 8 + std::size_t(s[7]);
    if (end > length)
        end = length;
    std::size_t at = 8;
    while (at + 2 <= end) {
        std::size_t size = 2 + std::size_t(s[at + 1]);
        if (at + size > end)
            break;
        if (s[at] == 0x09 && s[at + 1] >= 0x0c) {
            AtaRegisters registers;
            registers.error = s[at + 3];
            registers.count = s[at + 5];
            registers.device = s[at + 12];
            registers.status = s[at + 13];
            sense.registers = registers;
            break;
        }
        at += size;
    }
    return sense;
}

std::optional<Sense> decodeFixed(const std::uint8_t* s, std::size_t length) {
    if (length < 14)
        return std::nullopt;
    Sense sense;
    sense.key = s[2] & 0x0f;
    sense.asc = s[12];
    sense.ascq = s[13];
    if (sense.asc == 0x00 && sense.ascq == 0x1d) {
        AtaRegisters registers;
        registers.error = s[3];
        registers.status = s[4];
        registers.device = s[5];
        registers.count = s[6];
        sense.registers = registers;
    }
    return sense;
}

Verdict verdictForErrno(int error) {
    switch (error) {
        case EPERM:
        case EACCES:
            return Verdict::NotPrivileged;
        case ENOTTY:
            return Verdict::NoPassThrough;
        case ENODEV:
        case ENXIO:
        case ENOMEDIUM:
            return Verdict::NoResponse;
        case ETIMEDOUT:
            return Verdict::Timeout;
        case EBUSY:
        case EAGAIN:
            return Verdict::NotReady;
        default:
            return Verdict::Failed;
    }
}

std::optional<Verdict> verdictForHost(std::uint16_t host) {
    switch (host) {
        case kDidOk:
            return std::nullopt;
        case kDidTimeOut:
        case kDidAbort:
            return Verdict::Timeout;
        case kDidNoConnect:
        case kDidBadTarget:
        case kDidTransportFailfast:
            return Verdict::NoResponse;
        case kDidBusBusy:
        case kDidRequeue:
        case kDidTransportDisrupted:
            return Verdict::NotReady;
        default:
            return Verdict::Failed;
    }
}

std::optional<Verdict> verdictForDriver(std::uint16_t driver) {
    switch (driver & 0x0f) {
        case 0:
        case kDriverSense:
            return std::nullopt;
        case kDriverTimeout:
            return Verdict::Timeout;
        case kDriverBusy:
            return Verdict::NotReady;
        default:
            return Verdict::Failed;
    }
}

// The verdict of sense without usable ATA registers, for a CHECK CONDITION.
Verdict verdictForSenseKey(const Sense& sense) {
    switch (sense.key) {
        case kSenseIllegalRequest:
            return sense.asc == kAscInvalidOpcode ? Verdict::InvalidOpcode : Verdict::Failed;
        case kSenseNotReady:
        case kSenseUnitAttention:
            return Verdict::NotReady;
        case kSenseAbortedCommand:
            // The translation of an ATA abort when the bridge leaves the registers out.
            return Verdict::Refused;
        default:
            // NO SENSE or RECOVERED ERROR without registers after a CHECK CONDITION says
            // nothing about the command: it is not taken for done.
            return Verdict::Failed;
    }
}

}  // namespace

std::optional<Sense> decodeSense(const std::uint8_t* sense, std::size_t length) {
    if (sense == nullptr || length < 1)
        return std::nullopt;
    switch (sense[0] & 0x7f) {
        case 0x70:
        case 0x71:
            return decodeFixed(sense, length);
        case 0x72:
        case 0x73:
            return decodeDescriptor(sense, length);
        default:
            return std::nullopt;
    }
}

Outcome judge(const SgResult& result) {
    Outcome outcome;
    outcome.resid = result.resid;
    if (result.error != 0) {
        outcome.verdict = verdictForErrno(result.error);
        return outcome;
    }
    if (auto verdict = verdictForHost(result.hostStatus)) {
        outcome.verdict = *verdict;
        return outcome;
    }
    if (auto verdict = verdictForDriver(result.driverStatus)) {
        outcome.verdict = *verdict;
        return outcome;
    }
    outcome.sense = decodeSense(result.sense.data(), result.senseLength);
    const bool garbled = result.senseLength > 0 && !outcome.sense;

    switch (result.scsiStatus & 0xfe) {
        case kStatusGood:
        case kStatusCheckCondition:
            break;
        case kStatusBusy:
        case kStatusReservationConflict:
        case kStatusTaskSetFull:
            outcome.verdict = Verdict::NotReady;
            return outcome;
        default:
            outcome.verdict = Verdict::Failed;
            return outcome;
    }
    const bool checkCondition = (result.scsiStatus & 0xfe) == kStatusCheckCondition;

    if (outcome.sense && outcome.sense->registers) {
        const AtaRegisters& registers = *outcome.sense->registers;
        if (registers.status & (kAtaStatusErr | kAtaStatusDf)) {
            bool aborted = (registers.status & kAtaStatusErr) &&
                           (registers.error & kAtaErrorAbrt) && !(registers.status & kAtaStatusDf);
            outcome.verdict = aborted ? Verdict::Refused : Verdict::DeviceFault;
        } else if (registers.status & kAtaStatusBsy) {
            outcome.verdict = Verdict::Failed;  // the registers are not valid while busy
        } else if (outcome.sense->key == kSenseNoSense ||
                   outcome.sense->key == kSenseRecoveredError) {
            outcome.verdict = Verdict::Success;
        } else {
            // Clean registers beside an error sense key: the bridge and the drive disagree.
            Verdict byKey = verdictForSenseKey(*outcome.sense);
            outcome.verdict = byKey == Verdict::Refused ? Verdict::Failed : byKey;
        }
        return outcome;
    }
    if (!checkCondition) {
        bool quiet = !garbled && (!outcome.sense || outcome.sense->key == kSenseNoSense ||
                                  outcome.sense->key == kSenseRecoveredError);
        outcome.verdict = quiet ? Verdict::Success : Verdict::Failed;
        if (quiet)
            return outcome;
        if (outcome.sense)
            outcome.verdict = verdictForSenseKey(*outcome.sense);
        return outcome;
    }
    outcome.verdict = outcome.sense ? verdictForSenseKey(*outcome.sense) : Verdict::Failed;
    return outcome;
}

bool answeredWithoutRegisters(const Outcome& outcome) {
    return outcome.verdict == Verdict::Failed && outcome.sense && !outcome.sense->registers &&
           (outcome.sense->key == kSenseNoSense || outcome.sense->key == kSenseRecoveredError);
}

}  // namespace plat::sat
