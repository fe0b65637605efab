/*
 * Decodes a 256-word IDENTIFY DEVICE block: describeIdentify gathers the trimmed model and serial,
 * the capacity (sector count times logicalSectorBytes, each gated by validWord) and three raw
 * words, while eraseEstimate turns one erase-time word into minutes.
 */
#include "ata/drive_description.h"

namespace plat {

namespace {

// An ATA string of `count` words from `first`, printable ASCII alone kept, no spaces at either
// end.
std::string ataString(const std::uint16_t (&words)[kIdentifyWords], std::size_t first,
                      std::size_t count) {
    std::string text;
    for (std::size_t i = first; i < first + count; ++i) {
        // High byte first, so word 0x4142 gives "AB"; bytes outside printable ASCII are dropped,
        // not replaced, so later characters move up.
        for (auto byte : {std::uint8_t(words[i] >> 8), std::uint8_t(words[i] & 0xff)})
            if (byte >= 0x20 && byte <= 0x7e)
                text.push_back(char(byte));
    }
    std::size_t start = text.find_first_not_of(' ');
    // Text that is all spaces, or has nothing printable, yields an empty string; past this check
    // find_last_not_of cannot miss.
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// Whether a word of the command set and feature words is valid: bits 15:14 are 01.
bool validWord(std::uint16_t word) {
    return (word & 0xc000u) == 0x4000u;
}

}  // namespace

EraseEstimate eraseEstimate(std::uint16_t word) {
    const std::uint32_t units = eraseTimeUnits(word);
    const std::uint32_t largest = (word & 0x8000u) ? 0x7fffu : 0xffu;
    // The format's top value means "more than": 255 gives 254 × 2 = 508 minutes and 32767 gives
    // 65532, with longer set; a word of 0 gives 0 minutes, unknown.
    if (units == largest)
        return {(units - 1) * 2, true};
    return {units * 2, false};
}

std::uint32_t logicalSectorBytes(const std::uint16_t (&words)[kIdentifyWords]) {
    if (validWord(words[106]) && (words[106] & (1u << 12))) {
        std::uint32_t sectorWords = std::uint32_t(words[117]) | std::uint32_t(words[118]) << 16;
        // A length of 0 is ignored and the size falls back to 512; 2048 words give 4096 bytes.
        if (sectorWords != 0)
            return sectorWords * 2;
    }
    return 512;
}

std::uint64_t capacityBytes(const std::uint16_t (&words)[kIdentifyWords]) {
    std::uint64_t sectors = 0;
    if (validWord(words[83]) && (words[83] & (1u << 10))) {
        // Word 103 is shifted in first, so it ends up highest and word 100 lowest.
        for (int i = 3; i >= 0; --i) sectors = sectors << 16 | words[100 + i];
    } else {
        sectors = std::uint64_t(words[60]) | std::uint64_t(words[61]) << 16;
    }
    return sectors * logicalSectorBytes(words);
}

DriveDescription describeIdentify(const std::uint16_t (&words)[kIdentifyWords]) {
    DriveDescription description;
    description.model = ataString(words, 27, 20);
    description.serial = ataString(words, 10, 10);
    description.capacityBytes = capacityBytes(words);
    description.securityWord = words[128];
    description.eraseTimeWord = words[89];
    description.enhancedEraseTimeWord = words[90];
    return description;
}

}  // namespace plat
