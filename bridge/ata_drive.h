// An ATA drive with the security feature set, as the simulated bridge and the emulated SAT disk
// both see it: its IDENTIFY DEVICE data, the security state machine (user and master password,
// lock, freeze, the failed-attempt counter, erase prepare and erase unit) and the ATA status and
// error registers it answers with. Pure state, no locking and no waiting: erase unit only
// begins here, and whoever carries the command waits and then finishes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using PasswordBlock = std::array<std::uint8_t, 32>;
using SectorBlock = std::array<std::uint8_t, 512>;
using IdentifyWords = std::uint16_t[256];

// ATA command codes the drive knows.
inline constexpr std::uint8_t kAtaIdentifyDevice = 0xEC;
inline constexpr std::uint8_t kAtaCheckPowerMode = 0xE5;
inline constexpr std::uint8_t kAtaSecuritySetPassword = 0xF1;
inline constexpr std::uint8_t kAtaSecurityUnlock = 0xF2;
inline constexpr std::uint8_t kAtaSecurityErasePrepare = 0xF3;
inline constexpr std::uint8_t kAtaSecurityEraseUnit = 0xF4;
inline constexpr std::uint8_t kAtaSecurityFreezeLock = 0xF5;
inline constexpr std::uint8_t kAtaSecurityDisablePassword = 0xF6;

// Status and error register values: DRDY|DSC for success, DRDY|DSC|ERR with ABRT for a refusal.
inline constexpr std::uint8_t kAtaStatusGood = 0x50;
inline constexpr std::uint8_t kAtaStatusError = 0x51;
inline constexpr std::uint8_t kAtaErrorAbort = 0x04;

// What the drive is and how it describes itself; fixed for its life.
struct AtaIdentity {
    std::string model = "ZANTREL EMULATED DISK";  // at most 40 ASCII characters
    std::string serial = "ZT0000000001";          // at most 20
    std::string firmware = "1.0";                 // at most 8
    std::uint64_t sectors = 1953525168;           // 512-byte sectors (1 TB)
    std::uint16_t eraseTimeWord = 0;              // word 89 as reported, either format
    std::uint16_t enhancedEraseTimeWord = 0;      // word 90 as reported, either format
    bool enhancedEraseSupported = false;          // word 128 bit 5
    // Word 128 filled in; when false it reads zero, as on drives that leave it out, and the
    // security state shows only in words 82 and 85.
    bool reportsSecurityStatus = true;
};

// Everything the security commands change, so that a caller can keep it between commands
// (the emulated disk keeps it in a file).
struct AtaSecurityState {
    bool enabled = false;  // a user password is set
    bool locked = false;
    bool frozen = false;
    bool maximum = false;  // master password capability maximum (word 128 bit 8)
    PasswordBlock userPassword{};
    PasswordBlock masterPassword{};           // the factory master password is 32 zero bytes
    std::uint16_t masterPasswordId = 0xFFFE;  // word 92; 0xfffe: the factory master password
    int attemptsLeft = 5;
    bool erasePrepared = false;
    bool erasing = false;
    int erases = 0;              // erase units completed
    bool eraseEnhanced = false;  // the erase under way, or the last one, is the enhanced erase
};

// Why the drive refused a command; the drive itself only ever answers ABRT, but a bridge
// firmware can tell a caller more.
enum class AtaRefusal {
    None,
    WrongPassword,      // the password did not match (or master capability is maximum)
    Locked,             // not while the drive is locked
    Frozen,             // not while security is frozen
    AttemptsExhausted,  // unlock and erase unit after five failed attempts, until a power cycle
    NotPrepared,        // erase unit not directly after erase prepare
    Busy,               // erase unit runs
    Unsupported,        // a command or option the drive does not have, or a wrong data phase
};

// The outcome of one command as the status and error registers carry it.
struct AtaOutcome {
    AtaRefusal refusal = AtaRefusal::None;
    bool ok() const { return refusal == AtaRefusal::None; }
    std::uint8_t status() const { return ok() ? kAtaStatusGood : kAtaStatusError; }
    std::uint8_t error() const { return ok() ? 0 : kAtaErrorAbort; }
};

// The 512-byte data block of the security commands:
//
//   bytes   content
//   ------  -------------------------------------------------------------------------------
//   0-1     control word: bit 0 password is the user (0) or master (1) one; bit 1 enhanced
//           erase (erase unit); bit 8 security level high (0) or maximum (1) (set password)
//   2-33    the password, 32 bytes
//   34-35   master password identifier (set password, master)
//   36-511  reserved
SectorBlock securityBlock(const PasswordBlock& password, bool master = false, bool enhanced = false,
                          bool maximum = false, std::uint16_t masterPasswordId = 0);

class AtaDrive {
  public:
    AtaDrive(const AtaIdentity& identity, const AtaSecurityState& state)
        : identity_(identity), state_(state) {}

    const AtaIdentity& identity() const { return identity_; }
    const AtaSecurityState& state() const { return state_; }
    // The same, to be set directly by an owner that keeps the drive in memory: a test setting
    // up its drive, or putting another drive in its place.
    AtaIdentity& identity() { return identity_; }
    AtaSecurityState& state() { return state_; }

    // IDENTIFY DEVICE: the 256 words, and the same as the 512 bytes sent over the wire (each
    // word little-endian). Answered in every state.
    void identifyWords(IdentifyWords& words) const;
    SectorBlock identifyData() const;
    // Word 128: bit 0 supported, 1 enabled, 2 locked, 3 frozen, 4 attempts expired, 5 enhanced
    // erase supported, 8 level maximum; zero from a drive that does not report it.
    std::uint16_t securityStatusWord() const;

    // The security commands, each with its data block where it has one.
    AtaOutcome setPassword(const SectorBlock& block);
    AtaOutcome unlock(const SectorBlock& block);
    AtaOutcome erasePrepare();
    // Erase unit, first half: checks the arming and the password and marks the drive erasing.
    AtaOutcome beginEraseUnit(const SectorBlock& block);
    // Second half, once the erase time has passed: the data is gone and security disabled.
    void finishEraseUnit();
    AtaOutcome freezeLock();
    AtaOutcome disablePassword(const SectorBlock& block);

    // Any ATA command by its command register, with its data: 512 bytes out for the security
    // commands that carry a block, 512 bytes in for IDENTIFY DEVICE, none otherwise (a data
    // phase that does not fit the command is refused). Unknown commands are aborted. ERASE UNIT
    // only begins; finishEraseUnit() ends it. count receives the count register's output.
    AtaOutcome execute(std::uint8_t command, const std::uint8_t* dataOut, std::size_t outLength,
                       std::uint8_t* dataIn, std::size_t inLength, std::uint8_t& count);

    // Any command other than erase unit reaching the drive disarms erase unit.
    void cancelErasePrepare() { state_.erasePrepared = false; }
    // Refusal of every command while erase unit runs.
    AtaOutcome busy() const { return {state_.erasing ? AtaRefusal::Busy : AtaRefusal::None}; }
    // A power cycle: a drive with a password comes back locked, unfrozen, with five attempts.
    void powerCycle();

    // "disabled", "locked", "unlocked" or "frozen", as in the machine description.
    std::string securityName() const;

  private:
    bool matches(const SectorBlock& block, bool& master) const;

    AtaIdentity identity_;
    AtaSecurityState state_;
};

}  // namespace plat
