// The narrow interface in front of the SAT driver: the drives it serves, sessions on them and
// one method call. Everything a client needs crosses it as plain values and byte buffers, so
// that the driver can live in another (privileged) process behind the same interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge_driver.h"
#include "return_codes.h"

namespace plat::sat {

struct DriveInfo {
    std::string name;  // the device node it is reached through
    std::string model;
    std::string serial;
};

using SessionId = std::uint32_t;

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
    // One method call of the bridge's command set on a session (see ata/call_shapes.h). A
    // failed call delivers 0 bytes or scalars.
    virtual kern_return_t call(SessionId session, const MethodCall& call) = 0;
    // How long an erase unit on this session may run: the timeout the driver gives the drive's
    // erase, from a successful erase prepare on it; 0 when there was none (or the service
    // cannot tell).
    virtual std::uint32_t eraseTimeoutMs(SessionId session) const {
        (void)session;
        return 0;
    }
};

}  // namespace plat::sat
