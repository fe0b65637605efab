// The drive's IDENTIFY data and security state machine. The states follow the ATA security
// feature set:
//   disabled            no user password, unlocked      (frozen: disabled and frozen)
//   enabled, locked     user password set, media refused (cannot be frozen)
//   enabled, unlocked   user password set, media open    (frozen: unlocked and frozen)
//
//   command           refused when                                  on success
//   ----------------  --------------------------------------------  ------------------------------
//   set password      frozen; locked                                user: enabled, level from the
//                                                                   block; master: master password
//                                                                   and identifier replaced
//   unlock            frozen; no attempts left; wrong password      unlocked (any block when
//                     (uses up an attempt; the master password      disabled)
//                     counts as wrong at level maximum)
//   erase prepare     frozen                                        erase unit armed
//   erase unit        frozen; not armed by the command just before; erasing, then erased, security
//                     no attempts left; wrong password (user or     disabled
//                     master at any level); enhanced erase without
//                     support
//   freeze lock       locked                                        frozen
//   disable password  frozen; locked; wrong password (master at     user password removed
//                     level maximum counts as wrong)                (nothing to do when disabled)
//
// Every command is refused while erase unit runs; every command but erase unit disarms it.
#include "bridge/ata_drive.h"

#include <cstring>

#include "contract/ata/security_word.h"

namespace plat {

namespace {

// A string field of IDENTIFY data: ASCII, space padded, two characters a word with the first in
// the word's high byte.
void putString(IdentifyWords& words, int first, int count, const std::string& text) {
    for (int i = 0; i < count; ++i) {
        std::size_t at = std::size_t(i) * 2;
        auto high = std::uint8_t(at < text.size() ? text[at] : ' ');
        auto low = std::uint8_t(at + 1 < text.size() ? text[at + 1] : ' ');
        words[first + i] = std::uint16_t(high << 8 | low);
    }
}

std::uint16_t word(const SectorBlock& block, std::size_t index) {
    return std::uint16_t(block[index * 2] | block[index * 2 + 1] << 8);
}

PasswordBlock passwordOf(const SectorBlock& block) {
    PasswordBlock password;
    std::memcpy(password.data(), block.data() + 2, password.size());
    return password;
}

}  // namespace

SectorBlock securityBlock(const PasswordBlock& password, bool master, bool enhanced, bool maximum,
                          std::uint16_t masterPasswordId) {
    SectorBlock block{};
    std::uint16_t control =
        std::uint16_t((master ? 1u : 0u) | (enhanced ? 2u : 0u) | (maximum ? 0x100u : 0u));
    block[0] = std::uint8_t(control);
    block[1] = std::uint8_t(control >> 8);
    std::memcpy(block.data() + 2, password.data(), password.size());
    block[34] = std::uint8_t(masterPasswordId);
    block[35] = std::uint8_t(masterPasswordId >> 8);
    return block;
}

// The IDENTIFY DEVICE words the drive fills; every other word is zero:
//
//   word     content
//   -------  ---------------------------------------------------------------------------------
//   0        0x0040: ATA device, fixed
//   1, 3, 6  16383 cylinders, 16 heads, 63 sectors per track (the usual default geometry)
//   10-19    serial number, 20 characters
//   23-26    firmware revision, 8 characters
//   27-46    model number, 40 characters
//   47       0x8010: up to 16 sectors per READ/WRITE MULTIPLE
//   49       0x0300: LBA and DMA supported
//   53       0x0006: words 64-70 and 88 valid
//   60-61    addressable sectors for 28-bit commands (at most 0x0fffffff), low word first
//   80       0x01f0: ATA/ATAPI-4 to ATA8-ACS
//   82       0x4002: NOP and the security feature set supported
//   83       0x4400: 48-bit addresses supported (bit 14 set: words 82-84 valid)
//   84       0x4000
//   85       0x4000 | bit 1: security enabled
//   86       0x0400: 48-bit addresses enabled
//   87       0x4000
//   88       0x407f: UDMA 0-6 supported, UDMA 6 selected
//   89       time for a normal erase: bit 15 clear, bits 7:0 in units of two minutes (255: more
//            than 508 minutes); bit 15 set, bits 14:0 the same count
//   90       time for an enhanced erase, in the same formats
//   92       master password identifier
//   100-103  addressable sectors for 48-bit commands, lowest word first
//   106      0x4000: one logical sector per physical sector
//   128      security status (securityStatusWord); zero when the drive does not report it
//   255      integrity word: 0xa5 in the low byte, and the high byte chosen so that all 512
//            bytes add up to zero modulo 256
void AtaDrive::identifyWords(IdentifyWords& words) const {
    std::memset(words, 0, sizeof(IdentifyWords));
    words[0] = 0x0040;
    words[1] = 16383;
    words[3] = 16;
    words[6] = 63;
    putString(words, 10, 10, identity_.serial);
    putString(words, 23, 4, identity_.firmware);
    putString(words, 27, 20, identity_.model);
    words[47] = 0x8010;
    words[49] = 0x0300;
    words[53] = 0x0006;
    std::uint64_t lba28 = identity_.sectors < 0x0FFFFFFF ? identity_.sectors : 0x0FFFFFFF;
    words[60] = std::uint16_t(lba28);
    words[61] = std::uint16_t(lba28 >> 16);
    words[80] = 0x01F0;
    words[82] = 0x4002;
    words[83] = 0x4400;
    words[84] = 0x4000;
    words[85] = std::uint16_t(0x4000 | (state_.enabled ? 0x0002 : 0));
    words[86] = 0x0400;
    words[87] = 0x4000;
    words[88] = 0x407F;
    words[89] = identity_.eraseTimeWord;
    words[90] = identity_.enhancedEraseTimeWord;
    words[92] = state_.masterPasswordId;
    for (int i = 0; i < 4; ++i) words[100 + i] = std::uint16_t(identity_.sectors >> (16 * i));
    words[106] = 0x4000;
    words[security_word::kIndex] = securityStatusWord();
    std::uint8_t sum = 0xA5;
    for (int i = 0; i < 255; ++i) sum = std::uint8_t(sum + (words[i] & 0xFF) + (words[i] >> 8));
    words[255] = std::uint16_t(std::uint8_t(0x100 - sum) << 8 | 0xA5);
}

SectorBlock AtaDrive::identifyData() const {
    IdentifyWords words;
    identifyWords(words);
    SectorBlock data;
    for (int i = 0; i < 256; ++i) {
        data[std::size_t(i) * 2] = std::uint8_t(words[i]);
        data[std::size_t(i) * 2 + 1] = std::uint8_t(words[i] >> 8);
    }
    return data;
}

std::uint16_t AtaDrive::securityStatusWord() const {
    if (!identity_.reportsSecurityStatus)
        return 0;
    std::uint16_t status = security_word::kSupported;
    if (state_.enabled)
        status |= security_word::kEnabled;
    if (state_.locked)
        status |= security_word::kLocked;
    if (state_.frozen)
        status |= security_word::kFrozen;
    if (state_.attemptsLeft <= 0)
        status |= security_word::kCountExpired;
    if (identity_.enhancedEraseSupported)
        status |= security_word::kEnhancedEraseSupported;
    if (state_.enabled && state_.maximum)
        status |= security_word::kLevelMaximum;
    return status;
}

bool AtaDrive::matches(const SectorBlock& block, bool& master) const {
    master = word(block, 0) & 1;
    const PasswordBlock& stored = master ? state_.masterPassword : state_.userPassword;
    return passwordOf(block) == stored;
}

AtaOutcome AtaDrive::setPassword(const SectorBlock& block) {
    if (state_.frozen)
        return {AtaRefusal::Frozen};
    if (state_.locked)
        return {AtaRefusal::Locked};
    std::uint16_t control = word(block, 0);
    if (control & 1) {
        state_.masterPassword = passwordOf(block);
        std::uint16_t id = word(block, 17);
        if (id != 0x0000 && id != 0xFFFF)
            state_.masterPasswordId = id;
    } else {
        state_.userPassword = passwordOf(block);
        state_.enabled = true;
        state_.maximum = control & 0x100;
    }
    return {};
}

AtaOutcome AtaDrive::unlock(const SectorBlock& block) {
    if (state_.frozen)
        return {AtaRefusal::Frozen};
    if (state_.attemptsLeft <= 0)
        return {AtaRefusal::AttemptsExhausted};
    if (!state_.enabled)
        return {};
    bool master = false;
    if (!matches(block, master) || (master && state_.maximum)) {
        --state_.attemptsLeft;
        return {AtaRefusal::WrongPassword};
    }
    state_.locked = false;
    return {};
}

AtaOutcome AtaDrive::erasePrepare() {
    if (state_.frozen)
        return {AtaRefusal::Frozen};
    state_.erasePrepared = true;
    return {};
}

AtaOutcome AtaDrive::beginEraseUnit(const SectorBlock& block) {
    if (state_.frozen)
        return {AtaRefusal::Frozen};
    if (!state_.erasePrepared)
        return {AtaRefusal::NotPrepared};
    state_.erasePrepared = false;
    if (state_.attemptsLeft <= 0)
        return {AtaRefusal::AttemptsExhausted};
    if ((word(block, 0) & 2) && !identity_.enhancedEraseSupported)
        return {AtaRefusal::Unsupported};
    bool master = false;
    if (!matches(block, master) || (!master && !state_.enabled))
        return {AtaRefusal::WrongPassword};
    state_.erasing = true;
    state_.eraseEnhanced = word(block, 0) & 2;
    return {};
}

void AtaDrive::finishEraseUnit() {
    state_.erasing = false;
    ++state_.erases;
    state_.userPassword.fill(0);
    state_.enabled = false;
    state_.locked = false;
    state_.maximum = false;
}

AtaOutcome AtaDrive::freezeLock() {
    if (state_.locked)
        return {AtaRefusal::Locked};
    state_.frozen = true;
    return {};
}

AtaOutcome AtaDrive::disablePassword(const SectorBlock& block) {
    if (state_.frozen)
        return {AtaRefusal::Frozen};
    if (state_.locked)
        return {AtaRefusal::Locked};
    if (!state_.enabled)
        return {};
    bool master = false;
    if (!matches(block, master) || (master && state_.maximum))
        return {AtaRefusal::WrongPassword};
    state_.userPassword.fill(0);
    state_.enabled = false;
    state_.maximum = false;
    return {};
}

AtaOutcome AtaDrive::execute(std::uint8_t command, const std::uint8_t* dataOut,
                             std::size_t outLength, std::uint8_t* dataIn, std::size_t inLength,
                             std::uint8_t& count) {
    count = 0;
    if (AtaOutcome refusal = busy(); !refusal.ok())
        return refusal;
    if (command != kAtaSecurityEraseUnit)
        cancelErasePrepare();
    const bool noData = outLength == 0 && inLength == 0;
    const bool blockOut = outLength == 512 && inLength == 0 && dataOut != nullptr;
    SectorBlock block{};
    if (blockOut)
        std::memcpy(block.data(), dataOut, block.size());
    switch (command) {
        case kAtaIdentifyDevice: {
            if (inLength != 512 || outLength != 0 || dataIn == nullptr)
                return {AtaRefusal::Unsupported};
            SectorBlock data = identifyData();
            std::memcpy(dataIn, data.data(), data.size());
            return {};
        }
        case kAtaCheckPowerMode:
            if (!noData)
                return {AtaRefusal::Unsupported};
            count = 0xFF;  // active or idle
            return {};
        case kAtaSecuritySetPassword:
            return blockOut ? setPassword(block) : AtaOutcome{AtaRefusal::Unsupported};
        case kAtaSecurityUnlock:
            return blockOut ? unlock(block) : AtaOutcome{AtaRefusal::Unsupported};
        case kAtaSecurityErasePrepare:
            return noData ? erasePrepare() : AtaOutcome{AtaRefusal::Unsupported};
        case kAtaSecurityEraseUnit:
            if (!blockOut) {
                cancelErasePrepare();
                return {AtaRefusal::Unsupported};
            }
            return beginEraseUnit(block);
        case kAtaSecurityFreezeLock:
            return noData ? freezeLock() : AtaOutcome{AtaRefusal::Unsupported};
        case kAtaSecurityDisablePassword:
            return blockOut ? disablePassword(block) : AtaOutcome{AtaRefusal::Unsupported};
        default:
            return {AtaRefusal::Unsupported};
    }
}

void AtaDrive::powerCycle() {
    state_.locked = state_.enabled;
    state_.frozen = false;
    state_.attemptsLeft = 5;
    state_.erasePrepared = false;
    state_.erasing = false;
}

std::string AtaDrive::securityName() const {
    if (state_.frozen)
        return "frozen";
    if (!state_.enabled)
        return "disabled";
    return state_.locked ? "locked" : "unlocked";
}

}  // namespace plat
