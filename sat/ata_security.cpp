// The ATA commands of the SAT driver.
//
// The security data block (the one sector of SECURITY SET PASSWORD, UNLOCK, ERASE UNIT and
// DISABLE PASSWORD), words little-endian:
//
//   word    bytes    content
//   ------  -------  ----------------------------------------------------------------------
//   0       0-1      bit 0: identifier, 0 user password, 1 master password
//                    bit 1: erase mode (erase unit), 0 normal, 1 enhanced
//                    bit 8: security level (set password, user), 0 high, 1 maximum
//                    other bits 0
//   1-16    2-33     password, 32 bytes exactly as given
//   17      34-35    master password identifier (set password, master only), else 0
//   18-255  36-511   reserved, 0
//
// IDENTIFY DEVICE words read here:
//
//   word    content
//   ------  ----------------------------------------------------------------------
//   10-19   serial number, 20 ATA characters
//   27-46   model number, 40 ATA characters
//   85      bit 1: security feature set enabled
//   89      time for a normal erase unit, two-minute units (see eraseTimeUnits)
//   128     bit 0 supported, 1 enabled, 2 locked, 3 frozen, 4 attempt counter expired
//   255     bits 7:0 signature 0xa5, bits 15:8 checksum: all 512 bytes sum to 0
#include "sat/ata_security.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "ata/security_word.h"
#include "bridge_errors.h"
#include "sat/printable_text.h"

namespace plat::sat {

Outcome PassThrough::run(HostCalls& host, int fd, const AtaRequest& request, void* data,
                         std::uint32_t timeoutMs) {
    DataDirection direction = DataDirection::None;
    if (request.protocol == AtaProtocol::PioDataIn)
        direction = DataDirection::In;
    if (request.protocol == AtaProtocol::PioDataOut)
        direction = DataDirection::Out;
    std::uint32_t length = data ? std::uint32_t(kSectorBytes * request.count) : 0;
    if (!data)
        direction = DataDirection::None;

    if (size_.load() == PassThroughSize::Sixteen) {
        auto cdb = encodeCdb16(request);
        Outcome outcome =
            judge(sendCdb(host, fd, cdb.data(), cdb.size(), direction, data, length, timeoutMs));
        if (outcome.verdict != Verdict::InvalidOpcode)
            return outcome;
        PassThroughSize expected = PassThroughSize::Sixteen;
        size_.compare_exchange_strong(expected, PassThroughSize::Twelve);
    }
    if (size_.load() == PassThroughSize::Twelve) {
        auto cdb = encodeCdb12(request);
        Outcome outcome =
            judge(sendCdb(host, fd, cdb.data(), cdb.size(), direction, data, length, timeoutMs));
        if (outcome.verdict != Verdict::InvalidOpcode)
            return outcome;
        PassThroughSize expected = PassThroughSize::Twelve;
        size_.compare_exchange_strong(expected, PassThroughSize::None);
    }
    Outcome none;
    none.verdict = Verdict::NoPassThrough;
    return none;
}

Outcome identifyDevice(HostCalls& host, int fd, PassThrough& passThrough,
                       std::uint16_t (&words)[kIdentifyWords]) {
    std::uint8_t data[kSectorBytes] = {};
    AtaRequest request;
    request.command = std::uint8_t(AtaCommand::IdentifyDevice);
    request.count = 1;
    request.protocol = AtaProtocol::PioDataIn;
    // The data is transferred whatever the registers say, so CK_COND stays clear: some
    // bridges drop the data of a command with CK_COND set.
    Outcome outcome = passThrough.run(host, fd, request, data, kCommandTimeoutMs);
    if (outcome.verdict != Verdict::Success)
        return outcome;
    bool allZero =
        std::all_of(std::begin(data), std::end(data), [](std::uint8_t b) { return b == 0; });
    std::uint8_t sum = 0;
    for (std::uint8_t b : data) sum = std::uint8_t(sum + b);
    if (outcome.resid != 0 || allZero || (data[510] == 0xa5 && sum != 0)) {
        outcome.verdict = Verdict::Failed;
        return outcome;
    }
    for (std::size_t i = 0; i < kIdentifyWords; ++i)
        words[i] = std::uint16_t(data[2 * i] | (data[2 * i + 1] << 8));
    return outcome;
}

void fillSecurityBlock(std::uint8_t* block, const std::uint8_t* password,
                       const SecurityBlockFields& fields) {
    explicit_bzero(block, kSectorBytes);
    std::uint16_t control = 0;
    if (fields.master)
        control |= 0x0001;
    if (fields.enhancedErase)
        control |= 0x0002;
    if (fields.maximumLevel)
        control |= 0x0100;
    block[0] = std::uint8_t(control);
    block[1] = std::uint8_t(control >> 8);
    std::memcpy(block + 2, password, kPasswordBytes);
    block[34] = std::uint8_t(fields.masterPasswordIdentifier);
    block[35] = std::uint8_t(fields.masterPasswordIdentifier >> 8);
}

Outcome securityCommand(HostCalls& host, int fd, PassThrough& passThrough, AtaCommand command,
                        const std::uint8_t* block, std::uint32_t timeoutMs) {
    AtaRequest request;
    request.command = std::uint8_t(command);
    request.checkCondition = true;
    if (block) {
        request.count = 1;
        request.protocol = AtaProtocol::PioDataOut;
    } else {
        request.protocol = AtaProtocol::NonData;
    }
    return passThrough.run(host, fd, request, const_cast<std::uint8_t*>(block), timeoutMs);
}

// Twice the drive's own estimate and a margin, since an estimate is only that. A drive that
// gives none (0) gets the long fixed limit; one whose estimate is the format's largest value
// (0xff, or 0x7fff in the extended format: "more than that") gets at least the long limit.
std::uint32_t eraseTimeoutMs(std::uint16_t word89) {
    const std::uint64_t units = eraseTimeUnits(word89);
    if (units == 0)
        return kLongEraseTimeoutMs;
    const bool saturated = (word89 & 0x8000u) ? units == 0x7fff : units == 0xff;
    std::uint64_t timeout = 2 * units * 120'000u + kEraseMarginMs;
    if (saturated)
        timeout = std::max<std::uint64_t>(timeout, kLongEraseTimeoutMs);
    return std::uint32_t(
        std::min<std::uint64_t>(timeout, std::numeric_limits<std::uint32_t>::max()));
}

kern_return_t codeForVerdict(Verdict verdict) {
    switch (verdict) {
        case Verdict::Success:
            return kIOReturnSuccess;
        case Verdict::Refused:
            return kIOReturnNotPermitted;
        case Verdict::NotReady:
            return kIOReturnNotReady;
        case Verdict::Timeout:
            return kIOReturnTimeout;
        case Verdict::NoResponse:
            return kIOReturnNotResponding;
        case Verdict::NotPrivileged:
            return kIOReturnNotPrivileged;
        case Verdict::InvalidOpcode:
        case Verdict::NoPassThrough:
            return kZTReturnNoPassThrough;
        case Verdict::DeviceFault:
        case Verdict::Failed:
            return kIOReturnIOError;
    }
    return kIOReturnIOError;
}

kern_return_t codeForRefusal(std::uint16_t word128) {
    if (word128 & security_word::kCountExpired)
        return kZTReturnAttemptsExhausted;
    if (word128 & security_word::kFrozen)
        return kZTReturnSecurityFrozen;
    return kIOReturnNotPermitted;
}

bool securityEnabled(const std::uint16_t (&words)[kIdentifyWords]) {
    bool word85 = words[85] != 0xffff && (words[85] & 0x0002);
    const std::uint16_t status = words[security_word::kIndex];
    bool word128 = (status & security_word::kSupported) && (status & security_word::kEnabled);
    return word85 || word128;
}

std::string identifyString(const std::uint16_t (&words)[kIdentifyWords], std::size_t first,
                           std::size_t count) {
    std::string text;
    for (std::size_t i = first; i < first + count && i < kIdentifyWords; ++i) {
        text.push_back(char(words[i] >> 8));
        text.push_back(char(words[i] & 0xff));
    }
    return printableAscii(text);
}

}  // namespace plat::sat
