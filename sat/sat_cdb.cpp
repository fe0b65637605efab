// The two ATA PASS-THROUGH command blocks.
//
// ATA PASS-THROUGH (16):
//
//   byte  bits 7..0
//   ----  ---------------------------------------------------------------------------
//   0     OPERATION CODE 0x85
//   1     MULTIPLE_COUNT (7:5) | PROTOCOL (4:1) | EXTEND (0)           EXTEND = 0
//   2     OFF_LINE (7:6) | CK_COND (5) | T_TYPE (4) | T_DIR (3) | BYTE_BLOCK (2) | T_LENGTH (1:0)
//   3     FEATURES (15:8)                                              0
//   4     FEATURES (7:0)
//   5     COUNT (15:8)                                                 0
//   6     COUNT (7:0)
//   7     LBA (31:24)                                                  0
//   8     LBA (7:0)
//   9     LBA (39:32)                                                  0
//   10    LBA (15:8)
//   11    LBA (47:40)                                                  0
//   12    LBA (23:16)
//   13    DEVICE                                   bits 3:0 carry LBA (27:24)
//   14    COMMAND
//   15    CONTROL                                                      0
//
// ATA PASS-THROUGH (12):
//
//   byte  bits 7..0
//   ----  ---------------------------------------------------------------------------
//   0     OPERATION CODE 0xa1
//   1     MULTIPLE_COUNT (7:5) | PROTOCOL (4:1) | reserved (0)
//   2     OFF_LINE (7:6) | CK_COND (5) | T_TYPE (4) | T_DIR (3) | BYTE_BLOCK (2) | T_LENGTH (1:0)
//   3     FEATURES (7:0)
//   4     COUNT (7:0)
//   5     LBA (7:0)
//   6     LBA (15:8)
//   7     LBA (23:16)
//   8     DEVICE                                   bits 3:0 carry LBA (27:24)
//   9     COMMAND
//   10    reserved                                                     0
//   11    CONTROL                                                      0
//
// Byte 2 here: OFF_LINE 0; T_TYPE 0 (512-byte blocks); for a data command BYTE_BLOCK 1 and
// T_LENGTH 2 (the length is COUNT blocks), T_DIR 1 for data in; for a non-data command
// T_DIR, BYTE_BLOCK and T_LENGTH are 0.
#include "sat/sat_cdb.h"

#include <cstddef>

namespace plat::sat {

namespace {

// Byte 1: PROTOCOL in bits 4:1; EXTEND (bit 0) stays 0, since only 28-bit commands are built.
constexpr unsigned kProtocolShift = 1;

// Byte 2.
constexpr std::uint8_t kCheckCondition = 1u << 5;      // CK_COND
constexpr std::uint8_t kTransferFromDevice = 1u << 3;  // T_DIR: data in
constexpr std::uint8_t kLengthInBlocks = 1u << 2;      // BYTE_BLOCK: the length counts blocks
constexpr std::uint8_t kLengthInCount = 2;             // T_LENGTH (1:0): the length is COUNT

// DEVICE: bits 7:4 as the request gives them, bits 3:0 the LBA's bits 27:24.
constexpr std::uint8_t kDeviceFlags = 0xf0;
constexpr std::uint8_t kDeviceLbaHigh = 0x0f;

// Where each field of a 28-bit command sits in the two blocks (see the tables above).
struct CdbLayout {
    std::size_t protocol, transfer, features, count, lba7to0, lba15to8, lba23to16, device, command;
};
constexpr CdbLayout kLayout16{1, 2, 4, 6, 8, 10, 12, 13, 14};
constexpr CdbLayout kLayout12{1, 2, 3, 4, 5, 6, 7, 8, 9};

std::uint8_t protocolByte(const AtaRequest& request) {
    return std::uint8_t(std::uint8_t(request.protocol) << kProtocolShift);
}

std::uint8_t transferByte(const AtaRequest& request) {
    std::uint8_t byte = request.checkCondition ? kCheckCondition : 0x00;
    switch (request.protocol) {
        case AtaProtocol::NonData:
            break;
        case AtaProtocol::PioDataIn:
            byte |= kTransferFromDevice | kLengthInBlocks | kLengthInCount;
            break;
        case AtaProtocol::PioDataOut:
            byte |= kLengthInBlocks | kLengthInCount;
            break;
    }
    return byte;
}

std::uint8_t deviceByte(const AtaRequest& request) {
    return std::uint8_t((request.device & kDeviceFlags) | ((request.lba >> 24) & kDeviceLbaHigh));
}

// Fills the fields of a zeroed block; the fields not written (the upper halves of the 16-byte
// form, CONTROL) stay 0.
template <std::size_t N>
std::array<std::uint8_t, N> encode(std::uint8_t opcode, const CdbLayout& at,
                                   const AtaRequest& request) {
    std::array<std::uint8_t, N> cdb{};
    cdb[0] = opcode;
    cdb[at.protocol] = protocolByte(request);
    cdb[at.transfer] = transferByte(request);
    cdb[at.features] = request.features;
    cdb[at.count] = request.count;
    cdb[at.lba7to0] = std::uint8_t(request.lba);
    cdb[at.lba15to8] = std::uint8_t(request.lba >> 8);
    cdb[at.lba23to16] = std::uint8_t(request.lba >> 16);
    cdb[at.device] = deviceByte(request);
    cdb[at.command] = request.command;
    return cdb;
}

}  // namespace

std::array<std::uint8_t, 16> encodeCdb16(const AtaRequest& request) {
    return encode<16>(kAtaPassThrough16, kLayout16, request);
}

std::array<std::uint8_t, 12> encodeCdb12(const AtaRequest& request) {
    return encode<12>(kAtaPassThrough12, kLayout12, request);
}

}  // namespace plat::sat
