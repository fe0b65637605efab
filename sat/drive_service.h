// The narrow interface in front of the SAT driver: the drives it serves, sessions on them and
// one named operation per command of the bridge. Everything a client needs crosses it as plain
// values and fixed-size blocks, so that the driver can live in another (privileged) process
// behind the same interface. The Mac calling convention (selectors, call forms, counts) stops
// before it: sat/call_translation.h turns a method call into one of these operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ata/drive_description.h"
#include "ata/security_status.h"
#include "return_codes.h"

namespace plat::sat {

struct DriveInfo {
    std::string name;  // the device node it is reached through
    std::string model;
    std::string serial;
};

using SessionId = std::uint32_t;

// A 32-byte password block as the drive's security commands carry it.
inline constexpr std::size_t kPasswordBlockSize = 32;
using PasswordBlock = std::uint8_t[kPasswordBlockSize];

// The security level a password is set at: high, where the master password can still unlock the
// drive, or maximum, where only an erase can.
enum class SecurityLevel : std::uint8_t { High = 0, Maximum = 1 };
// Which password an unlock's block is: the user's, or the master password (SECURITY UNLOCK's
// identifier, word 0 bit 0 of its block), which the drive refuses at level maximum.
enum class PasswordKind : std::uint8_t { User = 0, Master = 1 };
// The mode of an erase unit: normal, or enhanced (SECURITY ERASE UNIT word 0 bit 1), which a
// drive that does not offer it aborts.
enum class EraseMode : std::uint8_t { Normal = 0, Enhanced = 1 };
// The 12-byte security status record (ata/security_status.h).
using SecurityStatusRecord = std::array<std::uint8_t, kSecurityStatusSize>;

class DriveService {
  public:
    virtual ~DriveService() = default;
    // The drives served, in the order they are published.
    virtual std::vector<DriveInfo> drives() const = 0;
    // Opens a session of connection type `type` (0 is the only one; others
    // kIOReturnUnsupported) on drive `drive`.
    virtual kern_return_t open(std::size_t drive, std::uint32_t type, SessionId* session) = 0;
    // Ends a session; an erase armed on it is given up.
    virtual void close(SessionId session) = 0;
    // What drive `drive` says about itself, from an IDENTIFY DEVICE read now, without a session
    // (nothing else is sent); `description` is filled only on success. By default the service
    // cannot tell: kIOReturnUnsupported.
    virtual kern_return_t describe(std::size_t drive, DriveDescription& description) {
        (void)drive;
        (void)description;
        return kIOReturnUnsupported;
    }

    // The bridge's commands on a session; an unknown session gives kIOReturnNotOpen.
    // Test: whether the drive answers.
    virtual kern_return_t test(SessionId session) = 0;
    // The security status record; `status` is filled only on success.
    virtual kern_return_t status(SessionId session, SecurityStatusRecord& status) = 0;
    // SECURITY UNLOCK with the block, the user password or the master password as `kind` says.
    virtual kern_return_t unlock(SessionId session, const PasswordBlock& block,
                                 PasswordKind kind) = 0;
    // SECURITY UNLOCK with the master password the service was given (the person's file):
    // kZTReturnNeedsMasterPassword, and nothing sent, when it holds none.
    virtual kern_return_t unlockWithGivenMaster(SessionId session) = 0;
    // The unlock, then the mount.
    virtual kern_return_t unlockAndMount(SessionId session, const PasswordBlock& block) = 0;
    // SECURITY SET PASSWORD, user password, at `level`; the master password is never set.
    virtual kern_return_t setPassword(SessionId session, const PasswordBlock& block,
                                      SecurityLevel level) = 0;
    // SECURITY DISABLE PASSWORD with the user password block.
    virtual kern_return_t disablePassword(SessionId session, const PasswordBlock& block) = 0;
    // The mount/rescan step: the drive's file systems made available.
    virtual kern_return_t mount(SessionId session) = 0;
    // Arms an erase: `master` is the master password block the erase unit is to send (null:
    // the driver's own). On success `eraseTimeoutMs` is how long the erase unit may run (the
    // driver's own limit for the drive's erase, the longer of the two modes where the drive
    // offers the enhanced one); otherwise it is 0.
    virtual kern_return_t erasePrepare(SessionId session, const PasswordBlock* master,
                                       std::uint32_t& eraseTimeoutMs) = 0;
    // SECURITY ERASE UNIT in `mode` after an erase prepare on the same session. May run for
    // hours.
    virtual kern_return_t eraseUnit(SessionId session, EraseMode mode) = 0;
};

}  // namespace plat::sat
