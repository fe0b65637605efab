// The drive behind a simulated bridge: the ATA security feature set (user password, lock,
// freeze, failed-attempt counter, erase prepare and erase unit) plus the bridge's notion of the
// drive being mounted. Pure state, no locking and no waiting: the bridge driver does both.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "IOKit.h"
#include "machine.h"

namespace plat {

using PasswordBlock = std::array<std::uint8_t, 32>;

// The drive's answers, as status codes of the method call that carried the command:
//
//   refusal                                                       code
//   ------------------------------------------------------------  ---------------------
//   wrong password (unlock, disable password)                     kIOReturnNotPermitted
//   drive locked (mount, set password, disable password)          kIOReturnNotPermitted
//   drive frozen (unlock, set/disable password, erase prep/unit)  kIOReturnNotPermitted
//   failed-attempt counter expired (unlock)                       kIOReturnBusy
//   erase unit not directly preceded by erase prepare             kIOReturnNotReady
//   any command while erase unit runs                             kIOReturnBusy
//
// These are the drive's own refusals; the bridge driver adds kIOReturnBadArgument for calls of
// the wrong form or size and the forced failures of the machine description.
class AtaDrive {
  public:
    explicit AtaDrive(const BridgeSpec& spec);

    // Security unlock: the block must equal the user password, all 32 bytes. Each wrong
    // password uses up one attempt; with none left every unlock is refused until the next run.
    // A drive without a password has nothing to unlock and accepts any block.
    kern_return_t unlock(const PasswordBlock& password);
    // Security set password: only while not locked; enables security (the drive stays unlocked
    // until it is powered off).
    kern_return_t setPassword(const PasswordBlock& password);
    // Security disable password: only while unlocked, with the right password.
    kern_return_t disablePassword(const PasswordBlock& password);
    // The bridge makes the drive available to the system; refused while locked.
    kern_return_t mount();
    // Security erase prepare; it arms erase unit for the very next command only.
    kern_return_t erasePrepare();
    // Security erase unit, first half: checks that it is armed and marks the drive busy.
    kern_return_t beginEraseUnit();
    // Second half, once the erase time has passed: the drive is erased, security disabled.
    void finishEraseUnit();
    // Any other command reaching the drive, and any new or closed connection, disarms erase unit.
    void cancelErasePrepare() { erasePrepared_ = false; }
    // Refusal of every command while erase unit runs, else 0.
    kern_return_t busy() const { return erasing_ ? kIOReturnBusy : kIOReturnSuccess; }

    // The security status word, laid out like word 128 of the drive's identify data.
    std::uint16_t securityStatusWord() const;

    // "disabled", "locked", "unlocked" or "frozen", as in the machine description.
    std::string securityName() const;
    bool passwordSet() const { return enabled_; }
    bool locked() const { return locked_; }
    bool frozen() const { return frozen_; }
    bool mounted() const { return mounted_; }
    bool erased() const { return erased_; }
    bool erasing() const { return erasing_; }
    int attemptsLeft() const { return attemptsLeft_; }

  private:
    PasswordBlock password_{};
    bool enabled_ = false;  // a user password is set
    bool locked_ = false;
    bool frozen_ = false;
    bool mounted_ = false;
    bool erased_ = false;
    bool erasing_ = false;
    bool erasePrepared_ = false;
    int attemptsLeft_ = 5;
};

}  // namespace plat
