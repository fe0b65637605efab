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

namespace plat::sat {

namespace {

std::uint8_t protocolByte(const AtaRequest& request) {
    return std::uint8_t(std::uint8_t(request.protocol) << 1);
}

std::uint8_t transferByte(const AtaRequest& request) {
    std::uint8_t byte = request.checkCondition ? 0x20 : 0x00;
    switch (request.protocol) {
        case AtaProtocol::NonData:
            break;
        case AtaProtocol::PioDataIn:
            byte |= 0x08 | 0x04 | 0x02;
            break;
        case AtaProtocol::PioDataOut:
            byte |= 0x04 | 0x02;
            break;
    }
    return byte;
}

std::uint8_t deviceByte(const AtaRequest& request) {
    return std::uint8_t((request.device & 0xf0) | ((request.lba >> 24) & 0x0f));
}

}  // namespace

std::array<std::uint8_t, 16> encodeCdb16(const AtaRequest& request) {
    std::array<std::uint8_t, 16> cdb{};
    cdb[0] = kAtaPassThrough16;
    cdb[1] = protocolByte(request);
    cdb[2] = transferByte(request);
    cdb[4] = request.features;
    cdb[6] = request.count;
    cdb[8] = std::uint8_t(request.lba);
    cdb[10] = std::uint8_t(request.lba >> 8);
    cdb[12] = std::uint8_t(request.lba >> 16);
    cdb[13] = deviceByte(request);
    cdb[14] = request.command;
    return cdb;
}

std::array<std::uint8_t, 12> encodeCdb12(const AtaRequest& request) {
    std::array<std::uint8_t, 12> cdb{};
    cdb[0] = kAtaPassThrough12;
    cdb[1] = protocolByte(request);
    cdb[2] = transferByte(request);
    cdb[3] = request.features;
    cdb[4] = request.count;
    cdb[5] = std::uint8_t(request.lba);
    cdb[6] = std::uint8_t(request.lba >> 8);
    cdb[7] = std::uint8_t(request.lba >> 16);
    cdb[8] = deviceByte(request);
    cdb[9] = request.command;
    return cdb;
}

}  // namespace plat::sat
