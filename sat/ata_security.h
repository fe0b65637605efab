// The ATA commands the SAT driver sends (IDENTIFY DEVICE and the security feature set), the
// 512-byte security data block, the pass-through size each bridge takes, how long each
// command may take, and the codes a person can act on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ata/security_status.h"
#include "return_codes.h"
#include "sat/sat_cdb.h"
#include "sat/sat_sense.h"
#include "sat/sg_transport.h"

namespace plat::sat {

inline constexpr std::size_t kSectorBytes = 512;
inline constexpr std::size_t kPasswordBytes = 32;
// Every command but the erase: long enough for a drive spinning up.
inline constexpr std::uint32_t kCommandTimeoutMs = 15'000;
// The erase when the drive gives no estimate.
inline constexpr std::uint32_t kLongEraseTimeoutMs = 24u * 60u * 60u * 1000u;
// Added to twice the drive's own estimate of an erase.
inline constexpr std::uint32_t kEraseMarginMs = 10u * 60u * 1000u;

enum class AtaCommand : std::uint8_t {
    IdentifyDevice = 0xec,
    SecuritySetPassword = 0xf1,
    SecurityUnlock = 0xf2,
    SecurityErasePrepare = 0xf3,
    SecurityEraseUnit = 0xf4,
    SecurityDisablePassword = 0xf6,
};

// Which ATA PASS-THROUGH command block a bridge takes.
enum class PassThroughSize { Sixteen, Twelve, None };

// One drive's pass-through: tries the 16-byte block, falls back to the 12-byte one when the
// bridge refuses the first as an invalid opcode, and keeps whichever worked (or that neither
// did) for every later command. Safe to share between threads.
class PassThrough {
  public:
    explicit PassThrough(PassThroughSize start = PassThroughSize::Sixteen) : size_(start) {}
    PassThroughSize size() const { return size_.load(); }
    // Sends the request; `data` is kSectorBytes * request.count bytes, or null for none. Neither
    // block taken: Verdict::NoPassThrough, nothing sent.
    Outcome run(HostCalls& host, int fd, const AtaRequest& request, void* data,
                std::uint32_t timeoutMs);

  private:
    std::atomic<PassThroughSize> size_;
};

// IDENTIFY DEVICE into `words` (host order). Success needs the whole 512 bytes, not all zero,
// with a good checksum where word 255 carries one.
Outcome identifyDevice(HostCalls& host, int fd, PassThrough& passThrough,
                       std::uint16_t (&words)[kIdentifyWords]);

// The fields of the security data block besides the password.
struct SecurityBlockFields {
    bool master = false;                         // word 0 bit 0: compare with the master password
    bool enhancedErase = false;                  // word 0 bit 1: erase unit in enhanced mode
    bool maximumLevel = false;                   // word 0 bit 8: set password at level maximum
    std::uint16_t masterPasswordIdentifier = 0;  // word 17: set password, master only
};

// Fills the 512-byte block from the 32 password bytes as given.
void fillSecurityBlock(std::uint8_t* block, const std::uint8_t* password,
                       const SecurityBlockFields& fields);

// A security command: with the 512-byte block (set password, unlock, erase unit, disable
// password) or without (erase prepare, block null). CK_COND is set, so that the bridge returns
// the ATA status on success as well as on failure.
Outcome securityCommand(HostCalls& host, int fd, PassThrough& passThrough, AtaCommand command,
                        const std::uint8_t* block, std::uint32_t timeoutMs);

// How long SECURITY ERASE UNIT may take, from IDENTIFY word 89 (see eraseTimeoutMs in the
// source for the rule).
std::uint32_t eraseTimeoutMs(std::uint16_t word89);

// The code for a verdict that is not a refusal to be read further (Success gives 0).
kern_return_t codeForVerdict(Verdict verdict);
// The code for a refused security command, from IDENTIFY word 128 read after it.
kern_return_t codeForRefusal(std::uint16_t word128);

// Whether the security feature set is enabled (a password is set): word 85 bit 1 or word
// 128 bit 1 (word 128 only where bit 0 says the feature set is supported).
bool securityEnabled(const std::uint16_t (&words)[kIdentifyWords]);
// An ATA string of `count` words from `first` (two characters a word, high byte first), with
// printable ASCII alone kept (printable_text.h) and no spaces at either end.
std::string identifyString(const std::uint16_t (&words)[kIdentifyWords], std::size_t first,
                           std::size_t count);

}  // namespace plat::sat
