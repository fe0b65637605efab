// Whom the utility talks to the system bus as. Run through sudo, it is the person who ran
// sudo, not root: udisks2 mounts a file system for the caller the bus names (under
// /media/<user>, owned by that user, allowed by the rules of that user's seat), which is how the
// desktop would have mounted the drive had it been plugged in unlocked.
//
// Chosen over udisks2's "as-user" mount option: that option exists only in newer udisks2
// releases (an older one ignores it and mounts for root), and asks polkit for the stronger
// "mount for another user" right. The bus, by contrast, takes the caller's identity from the
// socket's credentials at connect time, so the connection is made with the person's effective
// user and group; root's are taken back at once and the rest of the run is root's again.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

struct sd_bus;

namespace plat::sat {

struct BusIdentity {
    uid_t uid;
    gid_t gid;
};

// The person behind sudo: only when running as root (euid 0) with SUDO_UID (else SUDO_USER,
// looked up in the user database) naming someone other than root. The group is SUDO_GID, else
// that user's primary group. `env` reads an environment variable (nullptr: unset).
std::optional<BusIdentity> sudoIdentity(uid_t euid,
                                        const std::function<const char*(const char*)>& env);

// Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket). With an
// identity, the connection is made and authenticated with that effective user and group, set
// for the calling thread alone and undone before returning. 0 or a negative errno.
int openSystemBusAs(const std::optional<BusIdentity>& identity, sd_bus** bus);

}  // namespace plat::sat
