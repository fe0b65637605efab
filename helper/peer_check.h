// Whom the helper serves: only the process that started it, on the socket pair it made.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace plat::helper {

// What the check reads about the processes above the helper.
struct Ancestry {
    std::function<pid_t(pid_t)> parentOf;      // 0 when unknown
    std::function<std::string(pid_t)> nameOf;  // the command name (/proc/PID/comm)
};

// The ancestry of this system, from /proc.
Ancestry systemAncestry();

// Why the client on `fd` is not the one to serve, or empty when it is. The client is the
// process that made the socket pair (SO_PEERCRED): it must be the helper's parent `parent`,
// or, started through sudo (`startedBy` is SUDO_UID's value), the process above the sudo
// processes between them; and when the helper was started by pkexec or sudo, `startedBy`
// (PKEXEC_UID's or SUDO_UID's value, read before the environment is cleared) must be its user.
std::string refuseClient(int fd, pid_t parent, const char* startedBy, bool throughSudo,
                         const Ancestry& ancestry);

}  // namespace plat::helper
