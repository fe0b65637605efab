// The 12-byte security status answer of selector 4, filled from a drive's IDENTIFY DEVICE
// data by both bridge drivers.
#pragma once

#include <array>
#include <cstdint>

namespace plat {

inline constexpr std::size_t kSecurityStatusSize = 12;
inline constexpr std::size_t kIdentifyWords = 256;

// The erase time of IDENTIFY word 89 or 90 as a plain count of two-minute units, from either
// format: bit 15 set, bits 14:0 hold the count; bit 15 clear, bits 7:0 do.
std::uint16_t eraseTimeUnits(std::uint16_t word);

// The status answer, each field in the host's byte order:
//
//   bytes  content                          from IDENTIFY
//   -----  -------------------------------  ----------------------------------------------
//   0-1    security status                  word 128 as it stands
//   2-3    secureEraseTime (2-minute units)  word 89, either format, as a plain count
//   4-5    enhanced erase time (2-min units) word 90, either format, as a plain count
//   6-7    master password identifier       word 92 as it stands
//   8      the driver's flags               (its own: kStatusEraseNeedsMasterPassword,
//                                           kStatusHoldsGivenMasterPassword)
//   9-11   reserved                         zero
//
// Filled from IDENTIFY alone, byte 8 is zero; a driver adds its flags.
inline constexpr std::size_t kStatusDriverFlagsByte = 8;
// The driver holds no master password for this drive: an erase needs one given with erase
// prepare (ata/call_shapes.h).
inline constexpr std::uint8_t kStatusEraseNeedsMasterPassword = 0x01;
// The driver holds a master password the person gave it (the file of --master-password-file):
// unlock's scalar form (ata/call_shapes.h) unlocks with it, and the erase uses it.
inline constexpr std::uint8_t kStatusHoldsGivenMasterPassword = 0x02;

std::array<std::uint8_t, kSecurityStatusSize> securityStatusFromIdentify(
    const std::uint16_t (&identify)[kIdentifyWords]);

}  // namespace plat
