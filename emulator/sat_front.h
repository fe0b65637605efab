// The SCSI side of an emulated USB-to-ATA bridge: it takes the ATA PASS-THROUGH(16) and (12)
// commands of SCSI/ATA Translation apart into the ATA registers an AtaDrive executes, and builds
// the SCSI status and sense data a real bridge answers with. Which CDB sizes the bridge passes
// and which sense data format it answers in are the bridge's settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bridge/ata_drive.h"

namespace plat {

inline constexpr std::uint8_t kScsiAtaPassThrough16 = 0x85;
inline constexpr std::uint8_t kScsiAtaPassThrough12 = 0xA1;

// SCSI status bytes and sense keys used here.
inline constexpr std::uint8_t kScsiStatusGood = 0x00;
inline constexpr std::uint8_t kScsiStatusCheckCondition = 0x02;
inline constexpr std::uint8_t kSenseRecoveredError = 0x01;
inline constexpr std::uint8_t kSenseIllegalRequest = 0x05;
inline constexpr std::uint8_t kSenseAbortedCommand = 0x0B;

enum class SenseFormat { Descriptor, Fixed };

// What the bridge in front of the drive does.
struct SatSettings {
    bool passes16 = true;  // ATA PASS-THROUGH(16) reaches the drive
    bool passes12 = true;  // ATA PASS-THROUGH(12) reaches the drive
    SenseFormat senseFormat = SenseFormat::Descriptor;
    // A faulty bridge: every command the drive answered gets GOOD, without sense data,
    // whatever the drive did (the registers of a refusal, and of CK_COND, are lost).
    bool hidesErrors = false;
    // REQUEST SENSE answers in the format its DESC bit asks for; when false, always in
    // senseFormat (a bridge that makes one format only).
    bool followsDescBit = true;
    // When false, a bridge that never returns the ATA registers: a drive error is ABORTED
    // COMMAND without the status return (ASC/ASCQ 00/00), and CK_COND on a command the drive
    // carried out is answered GOOD.
    bool returnsRegisters = true;
    // CK_COND on a command the drive carried out is answered RECOVERED ERROR, ATA pass-through
    // information available, but without the status return it announces.
    bool successWithoutRegisters = false;
};

// The data phase the host asked for (SG_IO's dxfer_direction).
enum class DataDirection { None, ToDevice, FromDevice };

// One ATA PASS-THROUGH command taken apart.
struct AtaPassThrough {
    std::size_t cdbLength = 16;
    std::uint8_t protocol = 0;      // 3 non-data, 4 PIO in, 5 PIO out, 6 DMA, 10/11 UDMA in/out
    bool extend = false;            // 48-bit registers (16 only)
    bool checkCondition = false;    // CK_COND: the ATA registers come back even on success
    bool fromDevice = false;        // T_DIR
    std::size_t transferBytes = 0;  // from T_LENGTH, BYT_BLOK and the named register
    std::uint16_t features = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;
    std::uint8_t device = 0;
    std::uint8_t command = 0;
    bool lengthInTpsiu = false;  // T_LENGTH 3: the length is in the transport's own field
};

// The ATA registers after a command, as the status return carries them.
struct AtaResultRegisters {
    std::uint8_t error = 0;
    std::uint8_t status = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;
    std::uint8_t device = 0;
    bool extend = false;
};

// Sense data before it is put in a format: the sense key, the additional sense code and its
// qualifier, and the ATA registers when it is the ATA status return.
struct SenseFields {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    std::optional<AtaResultRegisters> registers;
};

// What the host gets back.
struct ScsiReply {
    std::uint8_t status = kScsiStatusGood;
    std::vector<std::uint8_t> sense;  // empty with GOOD status
    std::size_t transferred = 0;      // data bytes moved
};

// Takes an ATA PASS-THROUGH CDB apart without judging its fields or data phase; nothing when
// the CDB is not one the bridge passes (another opcode, or a size the bridge does not carry).
std::optional<AtaPassThrough> takeApart(const SatSettings& settings, const std::uint8_t* cdb,
                                        std::size_t cdbLength);

// The checks of decodeSatCommand, the refusal given as sense fields.
std::optional<SenseFields> checkSatCommand(const SatSettings& settings, const std::uint8_t* cdb,
                                           std::size_t cdbLength, DataDirection direction,
                                           std::size_t dataLength, AtaPassThrough& command);

// Takes a CDB apart. Returns the reply at once when the bridge does not carry the command:
// an opcode it does not pass (ILLEGAL REQUEST, invalid command operation code), a field it
// cannot honour or a data phase that does not match the host's (ILLEGAL REQUEST, invalid field
// in CDB). Otherwise fills command and returns nothing.
std::optional<ScsiReply> decodeSatCommand(const SatSettings& settings, const std::uint8_t* cdb,
                                          std::size_t cdbLength, DataDirection direction,
                                          std::size_t dataLength, AtaPassThrough& command);

// The reply to a command the drive has answered: GOOD, or CHECK CONDITION with the ATA status
// return when the drive reported an error (ABORTED COMMAND) or CK_COND asked for the registers
// (RECOVERED ERROR); always GOOD from a bridge that hides errors.
ScsiReply satReply(const SatSettings& settings, const AtaPassThrough& command,
                   const AtaResultRegisters& registers, std::size_t transferred);

// The sense of a command the drive has answered: the ATA status return when the drive reported
// an error (ABORTED COMMAND) or CK_COND asked for the registers (RECOVERED ERROR), shaped by
// the bridge's returnsRegisters and successWithoutRegisters; nothing when the answer is GOOD,
// and never from a bridge that hides errors.
std::optional<SenseFields> satSense(const SatSettings& settings, const AtaPassThrough& command,
                                    const AtaResultRegisters& registers);

// The whole command against a drive: decode, execute, reply. ERASE UNIT is finished at once;
// a caller that lets the erase take time runs the steps itself.
ScsiReply executeSat(const SatSettings& settings, AtaDrive& drive, const std::uint8_t* cdb,
                     std::size_t cdbLength, DataDirection direction, std::uint8_t* data,
                     std::size_t dataLength);

// Runs a decoded command on the drive (without finishing an erase it begins) and gives the
// registers and the count of data bytes moved.
AtaResultRegisters runOnDrive(AtaDrive& drive, const AtaPassThrough& command, std::uint8_t* data,
                              std::size_t& transferred);

// Sense data in a format: the ATA Status Return descriptor or the registers in the fixed
// format's INFORMATION and COMMAND-SPECIFIC INFORMATION fields when fields has registers.
std::vector<std::uint8_t> senseBytes(SenseFormat format, const SenseFields& fields);

// Sense data of a command the bridge refused itself, in the bridge's format.
std::vector<std::uint8_t> plainSense(SenseFormat format, std::uint8_t key, std::uint8_t asc,
                                     std::uint8_t ascq);

}  // namespace plat
