// What a drive says about itself in its IDENTIFY DEVICE data, as every driver hands it up for the
// drive list (zantrel-unlock --list): model, serial, capacity and the three security words as
// the drive gives them. The decoding of those words for people is here too, in one place.
//
//   word     content
//   -------  ------------------------------------------------------------------------------
//   10-19    serial number, 20 ATA characters (two a word, high byte first)
//   27-46    model number, 40 ATA characters
//   60-61    addressable sectors for 28-bit commands, low word first
//   83       bit 10: 48-bit addresses supported (bits 15:14 01: the word is valid)
//   89       time for SECURITY ERASE UNIT, normal erase (eraseEstimate)
//   90       time for SECURITY ERASE UNIT, enhanced erase (eraseEstimate)
//   100-103  addressable sectors for 48-bit commands, lowest word first
//   106      bits 15:14 01: the word is valid; then bit 12: the logical sector is longer than
//            256 words, and words 117-118 give its length in words
//   117-118  logical sector length in words, low word first
//   128      security status (ata/security_word.h)
#pragma once

#include <cstdint>
#include <string>

#include "ata/security_status.h"

namespace plat {

struct DriveDescription {
    std::string model;   // printable ASCII, no spaces at either end
    std::string serial;  // the same
    std::uint64_t capacityBytes = 0;
    std::uint16_t securityWord = 0;           // word 128 as the drive gives it
    std::uint16_t eraseTimeWord = 0;          // word 89 as the drive gives it
    std::uint16_t enhancedEraseTimeWord = 0;  // word 90 as the drive gives it
};

// The drive's estimate of an erase, in minutes. Word 89 or 90 with bit 15 set (the extended
// format): bits 14:0 are the time in two-minute units, 32767 meaning more than 65532 minutes;
// bit 15 clear: bits 7:0 are, 255 meaning more than 508 minutes. A time of 0 is no estimate.
struct EraseEstimate {
    std::uint32_t minutes = 0;  // 0: the drive gives no estimate
    bool longer = false;        // the erase takes longer than `minutes` (the format's largest)
    bool known() const { return minutes != 0; }
    bool operator==(const EraseEstimate&) const = default;
};
EraseEstimate eraseEstimate(std::uint16_t word);

// Bytes a logical sector holds: 512, or what words 117-118 say where word 106 says so.
std::uint32_t logicalSectorBytes(const std::uint16_t (&words)[kIdentifyWords]);

// The capacity in bytes: the 48-bit sector count of words 100-103 where word 83 says 48-bit
// addresses are supported, else the 28-bit one of words 60-61, times the logical sector size.
std::uint64_t capacityBytes(const std::uint16_t (&words)[kIdentifyWords]);

// The whole description from IDENTIFY DEVICE data (host order).
DriveDescription describeIdentify(const std::uint16_t (&words)[kIdentifyWords]);

}  // namespace plat
