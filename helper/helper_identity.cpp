/*
 * Chooses the account and group the helper runs as, and switches the process to them while keeping
 * CAP_SYS_RAWIO alone. helperIdentity reads accounts only through the lookups it is handed, so
 * tests can supply their own and systemAccounts gives the real ones. becomeHelperIdentity must
 * start as root. It trims the bounding and ambient sets first, keeps the permitted set across the
 * change of user, then cuts it to CAP_SYS_RAWIO. It reads everything back and throws at the first
 * failing step. dropEveryCapability serves a process that never had root.
 */
#include "helper/helper_identity.h"

#include <cap-ng.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace plat::helper {

AccountLookups systemAccounts() {
    AccountLookups accounts;
    accounts.userNamed = [](const char* user) -> std::optional<uid_t> {
        const passwd* entry = getpwnam(user);
        return entry ? std::optional<uid_t>(entry->pw_uid) : std::nullopt;
    };
    accounts.nameOfUid = [](uid_t uid) -> std::optional<std::string> {
        const passwd* entry = getpwuid(uid);
        return entry ? std::optional<std::string>(entry->pw_name) : std::nullopt;
    };
    accounts.groupNamed = [](const char* group) -> std::optional<gid_t> {
        const struct group* entry = getgrnam(group);
        return entry ? std::optional<gid_t>(entry->gr_gid) : std::nullopt;
    };
    return accounts;
}

HelperIdentity helperIdentity(const AccountLookups& accounts) {
    const auto group = accounts.groupNamed(kDiskGroup);
    // A group that resolves to gid 0 counts as missing, since becomeHelperIdentity refuses a zero
    // id.
    if (!group || *group == 0) {
        throw std::runtime_error(std::string("there is no group \"") + kDiskGroup +
                                 "\" to open the disks with");
    }
    if (const auto uid = accounts.userNamed(kHelperUser)) {
        if (*uid == 0) {
            throw std::runtime_error(std::string("the user ") + kHelperUser + " is root");
        }
        return HelperIdentity{*uid, *group};
    }
    // The fallback uid is taken only when no account holds it; otherwise the helper would share
    // that account's identity.
    if (const auto owner = accounts.nameOfUid(kFallbackUid)) {
        throw std::runtime_error(std::string("there is no user ") + kHelperUser + ", and the uid " +
                                 std::to_string(kFallbackUid) +
                                 " that stands in for it is the account " + *owner + "'s");
    }
    return HelperIdentity{kFallbackUid, *group};
}

namespace {

// The step that failed, with errno's reason ("<step>: <reason>").
[[noreturn]] void failed(const char* step) {
    throw std::system_error(errno, std::generic_category(), step);
}

// Whether the process holds CAP_SYS_RAWIO and no other capability, in any set but the bounding
// one, which holds CAP_SYS_RAWIO alone too.
bool holdsRawIoAlone() {
    // This loads the process's current sets into libcap-ng's state, which the
    // capng_have_capability calls below read; a failure to load counts as not holding RAW I/O
    // alone.
    if (capng_get_caps_process() != 0)
        return false;
    for (unsigned cap = 0; cap <= CAP_LAST_CAP; ++cap) {
        const int expected = cap == CAP_SYS_RAWIO ? 1 : 0;
        if (capng_have_capability(CAPNG_EFFECTIVE, cap) != expected ||
            capng_have_capability(CAPNG_PERMITTED, cap) != expected ||
            capng_have_capability(CAPNG_INHERITABLE, cap) != 0 ||
            prctl(PR_CAPBSET_READ, cap, 0, 0, 0) != expected ||
            prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, cap, 0, 0) > 0)
            return false;
    }
    return true;
}

}  // namespace

void becomeHelperIdentity(const HelperIdentity& identity) {
    if (identity.uid == 0 || identity.gid == 0) {
        errno = EINVAL;
        failed("the identity is root's");
    }
    // The bounding set first, while CAP_SETPCAP is still there.
    capng_clear(CAPNG_SELECT_ALL);
    capng_update(CAPNG_ADD, CAPNG_BOUNDING_SET, CAP_SYS_RAWIO);
    if (capng_apply(CAPNG_SELECT_BOUNDS) != 0)
        failed("clearing the capability bounding set");
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        failed("clearing the ambient capabilities");
    // The permitted set survives the change of user only when asked to.
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
        failed("keeping capabilities");
    // Groups change before the user because leaving uid 0 clears the effective set, even with
    // KEEPCAPS, and setgroups and setresgid then lose the rights they need.
    if (setgroups(0, nullptr) != 0)
        failed("dropping the supplementary groups");
    if (setresgid(identity.gid, identity.gid, identity.gid) != 0)
        failed("changing the group");
    if (setresuid(identity.uid, identity.uid, identity.uid) != 0)
        failed("changing the user");
    if (prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0) != 0)
        failed("ending the keeping of capabilities");
    // The change of user left the effective set empty, so CAP_SYS_RAWIO is raised again from the
    // kept permitted set, and every other permitted capability is dropped.
    capng_clear(CAPNG_SELECT_CAPS);
    capng_update(CAPNG_ADD, capng_type_t(CAPNG_EFFECTIVE | CAPNG_PERMITTED), CAP_SYS_RAWIO);
    if (capng_apply(CAPNG_SELECT_CAPS) != 0)
        failed("keeping CAP_SYS_RAWIO alone");

    // What the process has now, read back.
    uid_t uids[3] = {};
    gid_t gids[3] = {};
    // errno is set to EPERM so that the checks below, whose failures are not failing calls, still
    // throw with a reason.
    errno = EPERM;
    if (getresuid(&uids[0], &uids[1], &uids[2]) != 0 ||
        getresgid(&gids[0], &gids[1], &gids[2]) != 0)
        failed("reading the ids back");
    for (int i = 0; i < 3; ++i)
        if (uids[i] != identity.uid || gids[i] != identity.gid)
            failed("the ids did not all change");
    // A size of 0 makes getgroups return how many supplementary groups remain.
    if (getgroups(0, nullptr) != 0)
        failed("a supplementary group is left");
    // Both calls must fail; either one succeeding would mean root is still reachable.
    if (setresuid(0, 0, 0) == 0 || setresgid(0, 0, 0) == 0) {
        errno = EPERM;
        failed("root could be had back");
    }
    errno = EPERM;
    if (!holdsRawIoAlone())
        failed("capabilities other than CAP_SYS_RAWIO are left");
}

// Empties the effective, permitted and inheritable sets; the bounding set is not touched.
void dropEveryCapability() {
    capng_clear(CAPNG_SELECT_CAPS);
    if (capng_apply(CAPNG_SELECT_CAPS) != 0)
        failed("clearing the capabilities");
}

}  // namespace plat::helper
