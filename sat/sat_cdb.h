// ATA commands wrapped in SCSI ATA PASS-THROUGH command blocks (SCSI/ATA Translation), in the
// 16-byte form (opcode 0x85) and the 12-byte form (opcode 0xa1) for bridges that know only that.
// Only 28-bit commands are built: the security commands and IDENTIFY DEVICE.
#pragma once

#include <array>
#include <cstdint>

namespace plat::sat {

// The ATA protocols used here, as the PROTOCOL field encodes them.
enum class AtaProtocol : std::uint8_t { NonData = 3, PioDataIn = 4, PioDataOut = 5 };

// One 28-bit ATA command and how it is carried. A data transfer is always `count` blocks of
// 512 bytes, in the direction the protocol gives.
struct AtaRequest {
    std::uint8_t command = 0;
    std::uint8_t features = 0;
    std::uint8_t count = 0;
    std::uint32_t lba = 0;  // bits 27:0
    std::uint8_t device = 0xa0;
    AtaProtocol protocol = AtaProtocol::NonData;
    // CK_COND: the bridge answers with the ATA registers in the sense data even on success.
    bool checkCondition = false;
};

inline constexpr std::uint8_t kAtaPassThrough16 = 0x85;
inline constexpr std::uint8_t kAtaPassThrough12 = 0xa1;

std::array<std::uint8_t, 16> encodeCdb16(const AtaRequest& request);
std::array<std::uint8_t, 12> encodeCdb12(const AtaRequest& request);

}  // namespace plat::sat
