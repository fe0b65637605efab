// SCSI/ATA Translation of the ATA PASS-THROUGH commands, as a USB-to-ATA bridge does it. The
// layout of the two CDBs is beside takeApart, which decodes them.
//
// Descriptor format sense data (response code 0x72) with the ATA Status Return descriptor:
//
//   byte  content                          byte  content
//   ----  -------------------------------  ----  ------------------------------------------
//   0     0x72                             8     0x09, ATA Status Return descriptor
//   1     SENSE KEY                        9     0x0c, its additional length
//   2     ASC                              10    bit 0 EXTEND
//   3     ASCQ                             11    ERROR
//   4-6   reserved                         12-13 COUNT 15:8, 7:0
//   7     additional length: 14 (0 when    14-19 LBA 31:24, 7:0, 39:32, 15:8, 47:40, 23:16
//         no descriptor follows)           20    DEVICE
//                                          21    STATUS
//
// Fixed format sense data (response code 0x70), 18 bytes:
//
//   byte  content
//   ----  ------------------------------------------------------------------------------------
//   0     0x70
//   2     SENSE KEY
//   3-6   INFORMATION: ERROR, STATUS, DEVICE, COUNT 7:0
//   7     additional length: 10
//   8     bit 7 EXTEND, 6 COUNT 15:8 not zero, 5 LBA 47:24 not zero, 3:0 log index (0)
//   9-11  LBA 7:0, 15:8, 23:16
//   12-13 ASC, ASCQ
//
// The ATA registers come back with ASC/ASCQ 0x00/0x1d (ATA pass-through information available):
// sense key ABORTED COMMAND when the drive reported an error, RECOVERED ERROR when only CK_COND
// asked for them (a bridge's settings may leave them out). An opcode the bridge does not pass is
// ILLEGAL REQUEST 0x20/0x00 (invalid command operation code); a CDB field it cannot honour ILLEGAL
// REQUEST 0x24/0x00.
#include "emulator/sat_front.h"

namespace plat {

namespace {

constexpr std::uint8_t kAscNone = 0x00, kAscqNone = 0x00, kAscqPassThroughInformation = 0x1D;
constexpr std::uint8_t kAscInvalidOpcode = 0x20;
constexpr std::uint8_t kAscInvalidField = 0x24;

constexpr std::uint8_t kProtocolNonData = 3, kProtocolPioIn = 4, kProtocolPioOut = 5;
constexpr std::uint8_t kProtocolDma = 6, kProtocolUdmaIn = 10, kProtocolUdmaOut = 11;

// The fields of the CDBs' bytes 1 and 2 (layout beside takeApart).
constexpr unsigned kProtocolShift = 1;
constexpr std::uint8_t kProtocolMask = 0x0F;  // after the shift
constexpr std::uint8_t kExtendBit = 0x01;
constexpr std::uint8_t kCheckConditionBit = 0x20;  // CK_COND
constexpr std::uint8_t kFromDeviceBit = 0x08;      // T_DIR
constexpr std::uint8_t kBlocksBit = 0x04;          // BYT_BLOK
constexpr std::uint8_t kLengthFieldMask = 0x03;    // T_LENGTH
constexpr int kLengthInFeatures = 1, kLengthInCount = 2, kLengthInTpsiu = 3;
constexpr std::size_t kBlockBytes = 512;

// What counts of FEATURES, COUNT and LBA without EXTEND (LBA 27:24 is in DEVICE).
constexpr std::uint16_t kLowByte = 0x00FF;
constexpr std::uint64_t kLbaLow24Bits = 0xFFFFFF;

// Status register bit 0: the drive reports an error.
constexpr std::uint8_t kAtaStatusErrorBit = 0x01;

ScsiReply checkCondition(std::vector<std::uint8_t> sense) {
    ScsiReply reply;
    reply.status = kScsiStatusCheckCondition;
    reply.sense = std::move(sense);
    return reply;
}

SenseFields illegalRequest(std::uint8_t asc) {
    return {kSenseIllegalRequest, asc, 0, std::nullopt};
}

}  // namespace

std::vector<std::uint8_t> senseBytes(SenseFormat format, const SenseFields& fields) {
    std::vector<std::uint8_t> sense;
    if (format == SenseFormat::Descriptor) {
        sense.assign(fields.registers ? 22 : 8, 0);
        sense[0] = 0x72;
        sense[1] = fields.key;
        sense[2] = fields.asc;
        sense[3] = fields.ascq;
        if (!fields.registers)
            return sense;
        const AtaResultRegisters& r = *fields.registers;
        sense[7] = 14;
        std::uint8_t* d = sense.data() + 8;
        d[0] = 0x09;
        d[1] = 0x0C;
        d[2] = r.extend ? 1 : 0;
        d[3] = r.error;
        d[4] = std::uint8_t(r.count >> 8);
        d[5] = std::uint8_t(r.count);
        d[6] = std::uint8_t(r.lba >> 24);
        d[7] = std::uint8_t(r.lba);
        d[8] = std::uint8_t(r.lba >> 32);
        d[9] = std::uint8_t(r.lba >> 8);
        d[10] = std::uint8_t(r.lba >> 40);
        d[11] = std::uint8_t(r.lba >> 16);
        d[12] = r.device;
        d[13] = r.status;
        return sense;
    }
    sense.assign(18, 0);
    sense[0] = 0x70;
    sense[2] = fields.key;
    sense[7] = 10;
    sense[12] = fields.asc;
    sense[13] = fields.ascq;
    if (fields.registers) {
        const AtaResultRegisters& r = *fields.registers;
        sense[3] = r.error;
        sense[4] = r.status;
        sense[5] = r.device;
        sense[6] = std::uint8_t(r.count);
        sense[8] = std::uint8_t((r.extend ? 0x80 : 0) | ((r.count >> 8) ? 0x40 : 0) |
                                ((r.lba >> 24) ? 0x20 : 0));
        sense[9] = std::uint8_t(r.lba);
        sense[10] = std::uint8_t(r.lba >> 8);
        sense[11] = std::uint8_t(r.lba >> 16);
    }
    return sense;
}

std::vector<std::uint8_t> plainSense(SenseFormat format, std::uint8_t key, std::uint8_t asc,
                                     std::uint8_t ascq) {
    return senseBytes(format, {key, asc, ascq, std::nullopt});
}

// ATA PASS-THROUGH(16), opcode 0x85, and (12), opcode 0xa1, taken apart:
//
//   byte   byte
//   (16)   (12)   bits  field
//   -----  -----  ----  --------------------------------------------------------------------
//   0      0      7:0   OPERATION CODE: 0x85 | 0xa1
//   1      1      7:5   MULTIPLE_COUNT (not used here)
//   1      1      4:1   PROTOCOL: 3 non-data, 4 PIO in, 5 PIO out, 6 DMA, 10/11 UDMA in/out
//   1      -      0     EXTEND: 48-bit registers (reserved in (12))
//   2      2      7:6   OFF_LINE (not used here)
//   2      2      5     CK_COND: the registers come back on success too
//   2      2      4     T_TYPE (not used here: 512-byte blocks)
//   2      2      3     T_DIR: 1 from the device
//   2      2      2     BYT_BLOK: 1 the length counts 512-byte blocks, 0 bytes
//   2      2      1:0   T_LENGTH: 0 no data, 1 in FEATURES, 2 in COUNT, 3 in the TPSIU
//   3      -      7:0   FEATURES 15:8
//   4      3      7:0   FEATURES 7:0
//   5      -      7:0   COUNT 15:8
//   6      4      7:0   COUNT 7:0
//   7      -      7:0   LBA 31:24
//   8      5      7:0   LBA 7:0
//   9      -      7:0   LBA 39:32
//   10     6      7:0   LBA 15:8
//   11     -      7:0   LBA 47:40
//   12     7      7:0   LBA 23:16
//   13     8      7:0   DEVICE
//   14     9      7:0   COMMAND
//   -      10     7:0   reserved
//   15     11     7:0   CONTROL
//
// Without EXTEND only the low bytes of FEATURES and COUNT and LBA 23:0 count.
std::optional<AtaPassThrough> takeApart(const SatSettings& settings, const std::uint8_t* cdb,
                                        std::size_t cdbLength) {
    if (cdbLength == 0)
        return std::nullopt;
    const bool is16 = cdb[0] == kScsiAtaPassThrough16 && cdbLength == 16 && settings.passes16;
    const bool is12 = cdb[0] == kScsiAtaPassThrough12 && cdbLength == 12 && settings.passes12;
    if (!is16 && !is12)
        return std::nullopt;

    AtaPassThrough command;
    command.cdbLength = cdbLength;
    command.protocol = (cdb[1] >> kProtocolShift) & kProtocolMask;
    command.checkCondition = cdb[2] & kCheckConditionBit;
    command.fromDevice = cdb[2] & kFromDeviceBit;
    const bool blocks = cdb[2] & kBlocksBit;
    const int lengthField = cdb[2] & kLengthFieldMask;
    if (is16) {
        command.extend = cdb[1] & kExtendBit;
        command.features = std::uint16_t(cdb[3] << 8 | cdb[4]);
        command.count = std::uint16_t(cdb[5] << 8 | cdb[6]);
        command.lba = std::uint64_t(cdb[8]) | std::uint64_t(cdb[10]) << 8 |
                      std::uint64_t(cdb[12]) << 16 | std::uint64_t(cdb[7]) << 24 |
                      std::uint64_t(cdb[9]) << 32 | std::uint64_t(cdb[11]) << 40;
        command.device = cdb[13];
        command.command = cdb[14];
        if (!command.extend) {
            command.features &= kLowByte;
            command.count &= kLowByte;
            command.lba &= kLbaLow24Bits;
        }
    } else {
        command.features = cdb[3];
        command.count = cdb[4];
        command.lba =
            std::uint64_t(cdb[5]) | std::uint64_t(cdb[6]) << 8 | std::uint64_t(cdb[7]) << 16;
        command.device = cdb[8];
        command.command = cdb[9];
    }
    const std::size_t length = lengthField == kLengthInFeatures ? command.features
                               : lengthField == kLengthInCount  ? command.count
                                                                : 0;
    command.lengthInTpsiu = lengthField == kLengthInTpsiu;
    command.transferBytes = blocks ? length * kBlockBytes : length;
    return command;
}

std::optional<SenseFields> checkSatCommand(const SatSettings& settings, const std::uint8_t* cdb,
                                           std::size_t cdbLength, DataDirection direction,
                                           std::size_t dataLength, AtaPassThrough& command) {
    std::optional<AtaPassThrough> parsed = takeApart(settings, cdb, cdbLength);
    if (!parsed)
        return illegalRequest(kAscInvalidOpcode);
    command = *parsed;
    if (command.lengthInTpsiu)
        return illegalRequest(kAscInvalidField);  // no transport-specific length on this bridge

    switch (command.protocol) {
        case kProtocolNonData:
            if (command.transferBytes != 0 || direction != DataDirection::None)
                return illegalRequest(kAscInvalidField);
            break;
        case kProtocolPioIn:
        case kProtocolPioOut:
        case kProtocolDma:
        case kProtocolUdmaIn:
        case kProtocolUdmaOut: {
            const bool protocolIn = command.protocol == kProtocolPioIn ||
                                    command.protocol == kProtocolUdmaIn ||
                                    (command.protocol == kProtocolDma && command.fromDevice);
            const DataDirection wanted =
                protocolIn ? DataDirection::FromDevice : DataDirection::ToDevice;
            if (command.transferBytes == 0 || command.fromDevice != protocolIn ||
                direction != wanted || dataLength < command.transferBytes) {
                return illegalRequest(kAscInvalidField);
            }
            break;
        }
        default:
            return illegalRequest(
                kAscInvalidField);  // resets, diagnostics, queued and response-only
    }
    return std::nullopt;
}

std::optional<ScsiReply> decodeSatCommand(const SatSettings& settings, const std::uint8_t* cdb,
                                          std::size_t cdbLength, DataDirection direction,
                                          std::size_t dataLength, AtaPassThrough& command) {
    if (auto refusal = checkSatCommand(settings, cdb, cdbLength, direction, dataLength, command))
        return checkCondition(senseBytes(settings.senseFormat, *refusal));
    return std::nullopt;
}

AtaResultRegisters runOnDrive(AtaDrive& drive, const AtaPassThrough& command, std::uint8_t* data,
                              std::size_t& transferred) {
    const bool in = command.transferBytes != 0 && command.fromDevice;
    const bool out = command.transferBytes != 0 && !command.fromDevice;
    std::uint8_t countOut = 0;
    AtaOutcome outcome =
        drive.execute(command.command, out ? data : nullptr, out ? command.transferBytes : 0,
                      in ? data : nullptr, in ? command.transferBytes : 0, countOut);
    // A password is compared only once its block has arrived; other refusals come before the
    // data phase.
    const bool moved = outcome.ok() || outcome.refusal == AtaRefusal::WrongPassword;
    transferred = moved ? command.transferBytes : 0;
    AtaResultRegisters registers;
    registers.error = outcome.error();
    registers.status = outcome.status();
    registers.count =
        command.command == kAtaCheckPowerMode && outcome.ok() ? countOut : command.count;
    registers.lba = command.lba;
    registers.device = command.device;
    registers.extend = command.extend;
    return registers;
}

std::optional<SenseFields> satSense(const SatSettings& settings, const AtaPassThrough& command,
                                    const AtaResultRegisters& registers) {
    if (settings.hidesErrors)
        return std::nullopt;
    const bool failed = registers.status & kAtaStatusErrorBit;
    if (failed) {
        if (!settings.returnsRegisters)
            return SenseFields{kSenseAbortedCommand, kAscNone, kAscqNone, std::nullopt};
        return SenseFields{kSenseAbortedCommand, kAscNone, kAscqPassThroughInformation, registers};
    }
    if (!command.checkCondition)
        return std::nullopt;
    if (settings.successWithoutRegisters)
        return SenseFields{kSenseRecoveredError, kAscNone, kAscqPassThroughInformation,
                           std::nullopt};
    if (!settings.returnsRegisters)
        return std::nullopt;
    return SenseFields{kSenseRecoveredError, kAscNone, kAscqPassThroughInformation, registers};
}

ScsiReply satReply(const SatSettings& settings, const AtaPassThrough& command,
                   const AtaResultRegisters& registers, std::size_t transferred) {
    ScsiReply reply;
    reply.transferred = transferred;
    if (auto sense = satSense(settings, command, registers)) {
        reply.status = kScsiStatusCheckCondition;
        reply.sense = senseBytes(settings.senseFormat, *sense);
    }
    return reply;
}

ScsiReply executeSat(const SatSettings& settings, AtaDrive& drive, const std::uint8_t* cdb,
                     std::size_t cdbLength, DataDirection direction, std::uint8_t* data,
                     std::size_t dataLength) {
    AtaPassThrough command;
    if (auto refused = decodeSatCommand(settings, cdb, cdbLength, direction, dataLength, command))
        return *refused;
    std::size_t transferred = 0;
    AtaResultRegisters registers = runOnDrive(drive, command, data, transferred);
    if (drive.state().erasing)
        drive.finishEraseUnit();
    return satReply(settings, command, registers, transferred);
}

}  // namespace plat
