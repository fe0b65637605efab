// The identity the helper serves with once it has given up root: a user of its own and the
// group that owns the disks' nodes, no supplementary group, and of all capabilities only
// CAP_SYS_RAWIO (ATA PASS-THROUGH over SG_IO needs it), in the bounding set too.
//
//   what            taken from                                  when it is not there
//   --------------  ------------------------------------------  ---------------------------------
//   user            the system user kHelperUser (made by a      kFallbackUid, as long as no
//                   package)                                    account of the machine has it;
//                                                               otherwise the helper does not
//                                                               start
//   group           the group "disk" (Debian's disk nodes are   the helper does not start
//                   root:disk, 0660): the helper opens a
//                   served node again by its path mid-session
//                   (the erase's O_EXCL opening)
//
// A served node the group may not open answers its commands with kIOReturnNotPrivileged, as for
// any user without rights to it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace plat::helper {

inline constexpr const char* kHelperUser = "_zantrel-unlock";
inline constexpr const char* kDiskGroup = "disk";
// In Debian's range of ids allocated on demand (60000-64999), below systemd's dynamic users.
inline constexpr uid_t kFallbackUid = 61183;

struct HelperIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
};

// What the choice reads about the machine's accounts.
struct AccountLookups {
    std::function<std::optional<uid_t>(const char* user)> userNamed;
    std::function<std::optional<std::string>(uid_t uid)> nameOfUid;  // the account with that uid
    std::function<std::optional<gid_t>(const char* group)> groupNamed;
};

// The machine's own accounts (getpwnam, getpwuid, getgrnam).
AccountLookups systemAccounts();

// The identity to take on; throws std::runtime_error with the reason when there is none.
HelperIdentity helperIdentity(const AccountLookups& accounts);

// Gives up root for good: the bounding set cleared but for CAP_SYS_RAWIO, no supplementary
// groups, the real, effective and saved ids all `identity`'s, CAP_SYS_RAWIO alone kept (permitted
// and effective), nothing inheritable or ambient. Checked afterwards, root cannot be had back.
// Throws std::system_error, naming the step, when any step fails: the process must then end.
void becomeHelperIdentity(const HelperIdentity& identity);

// A process started without root's user id (tests) keeps no capability it may have been given.
// Throws std::system_error when the system refuses.
void dropEveryCapability();

}  // namespace plat::helper
