// The drive's security state machine. The states follow the ATA security feature set:
//   disabled            no password, unlocked           (frozen: disabled and frozen)
//   enabled, locked     password set, media refused     (cannot be frozen)
//   enabled, unlocked   password set, media accessible  (frozen: unlocked and frozen)
// A drive starts unmounted; mounting is what the bridge does once the media is accessible.
#include "bridge/ata_drive.h"

namespace plat {

AtaDrive::AtaDrive(const BridgeSpec& spec)
    : password_(spec.password),
      enabled_(spec.hasPassword),
      locked_(spec.security == "locked"),
      frozen_(spec.security == "frozen"),
      attemptsLeft_(spec.attemptsLeft) {
    if (!enabled_)
        password_.fill(0);
}

kern_return_t AtaDrive::unlock(const PasswordBlock& password) {
    if (frozen_)
        return kIOReturnNotPermitted;
    if (attemptsLeft_ <= 0)
        return kIOReturnBusy;
    if (!enabled_)
        return kIOReturnSuccess;
    if (password != password_) {
        --attemptsLeft_;
        return kIOReturnNotPermitted;
    }
    locked_ = false;
    return kIOReturnSuccess;
}

kern_return_t AtaDrive::setPassword(const PasswordBlock& password) {
    if (frozen_ || locked_)
        return kIOReturnNotPermitted;
    password_ = password;
    enabled_ = true;
    return kIOReturnSuccess;
}

kern_return_t AtaDrive::disablePassword(const PasswordBlock& password) {
    if (frozen_ || locked_)
        return kIOReturnNotPermitted;
    if (!enabled_)
        return kIOReturnSuccess;
    if (password != password_)
        return kIOReturnNotPermitted;
    password_.fill(0);
    enabled_ = false;
    return kIOReturnSuccess;
}

kern_return_t AtaDrive::mount() {
    if (locked_)
        return kIOReturnNotPermitted;
    mounted_ = true;
    return kIOReturnSuccess;
}

kern_return_t AtaDrive::erasePrepare() {
    if (frozen_)
        return kIOReturnNotPermitted;
    erasePrepared_ = true;
    return kIOReturnSuccess;
}

kern_return_t AtaDrive::beginEraseUnit() {
    if (frozen_)
        return kIOReturnNotPermitted;
    if (!erasePrepared_)
        return kIOReturnNotReady;
    erasePrepared_ = false;
    erasing_ = true;
    mounted_ = false;
    return kIOReturnSuccess;
}

void AtaDrive::finishEraseUnit() {
    erasing_ = false;
    erased_ = true;
    password_.fill(0);
    enabled_ = false;
    locked_ = false;
}

std::uint16_t AtaDrive::securityStatusWord() const {
    std::uint16_t word = 1u << 0;  // security feature set supported
    if (enabled_)
        word |= 1u << 1;
    if (locked_)
        word |= 1u << 2;
    if (frozen_)
        word |= 1u << 3;
    if (attemptsLeft_ <= 0)
        word |= 1u << 4;
    // Bit 5 (enhanced erase supported) stays clear: this drive knows only the normal erase.
    return word;
}

std::string AtaDrive::securityName() const {
    if (frozen_)
        return "frozen";
    if (!enabled_)
        return "disabled";
    return locked_ ? "locked" : "unlocked";
}

}  // namespace plat
