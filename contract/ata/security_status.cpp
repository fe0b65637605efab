/*
 * Builds the security status answer from IDENTIFY words, turning both erase-time words into plain
 * two-minute counts.
 */
#include "ata/security_status.h"

#include <cstring>

namespace plat {

std::uint16_t eraseTimeUnits(std::uint16_t word) {
    // 0x8005 gives 5, and 0x0105, with bit 15 clear, gives 5 too because bits 14:8 are dropped.
    return (word & 0x8000u) ? std::uint16_t(word & 0x7FFFu) : std::uint16_t(word & 0x00FFu);
}

std::array<std::uint8_t, kSecurityStatusSize> securityStatusFromIdentify(
    const std::uint16_t (&identify)[kIdentifyWords]) {
    std::array<std::uint8_t, kSecurityStatusSize> answer{};
    const std::uint16_t fields[4] = {identify[128], eraseTimeUnits(identify[89]),
                                     eraseTimeUnits(identify[90]), identify[92]};
    std::memcpy(answer.data(), fields, sizeof fields);
    return answer;
}

}  // namespace plat
