// Connecting to the system bus as the person who ran sudo.
#include "sat/bus_identity.h"

#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "sat/system_libraries.h"

namespace plat::sat {

namespace {

std::optional<unsigned long> number(const char* text) {
    if (!text || !*text)
        return std::nullopt;
    std::string_view view(text);
    unsigned long value = 0;
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size())
        return std::nullopt;
    return value;
}

std::optional<passwd> userEntry(const char* name, std::optional<uid_t> uid,
                                std::vector<char>& buffer) {
    buffer.assign(16384, 0);
    passwd entry{};
    passwd* found = nullptr;
    int error = name ? getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)
                     : getpwuid_r(*uid, &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found)
        return std::nullopt;
    return entry;
}

// The effective ids of this thread alone: glibc's seteuid() would change every thread's.
int setThreadEffectiveIds(uid_t uid, gid_t gid, bool userFirst) {
    auto setUser = [&] { return syscall(SYS_setresuid, -1, uid, -1) == 0 ? 0 : -errno; };
    auto setGroup = [&] { return syscall(SYS_setresgid, -1, gid, -1) == 0 ? 0 : -errno; };
    int r = userFirst ? setUser() : setGroup();
    if (r < 0)
        return r;
    return userFirst ? setGroup() : setUser();
}

}  // namespace

std::optional<BusIdentity> sudoIdentity(uid_t euid,
                                        const std::function<const char*(const char*)>& env) {
    if (euid != 0)
        return std::nullopt;
    std::vector<char> buffer;
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
    if (auto value = number(env("SUDO_UID"))) {
        uid = uid_t(*value);
    } else if (const char* user = env("SUDO_USER"); user && *user) {
        if (auto entry = userEntry(user, std::nullopt, buffer)) {
            uid = entry->pw_uid;
            gid = entry->pw_gid;
        }
    }
    if (!uid || *uid == 0)
        return std::nullopt;
    if (auto value = number(env("SUDO_GID")))
        gid = gid_t(*value);
    if (!gid) {
        auto entry = userEntry(nullptr, uid, buffer);
        gid = entry ? entry->pw_gid : gid_t(*uid);
    }
    return BusIdentity{*uid, *gid};
}

int openSystemBusAs(const std::optional<BusIdentity>& identity, sd_bus** bus) {
    if (sdBusFunctions() == nullptr)
        return -ENOSYS;  // no sd-bus on this system: as if there were no bus
    if (!identity) {
        int r = sdBus().sd_bus_open_system(bus);
        if (r >= 0) {
            // Waits for the bus's answer to Hello: a bus that refuses this user says so here.
            const char* unique = nullptr;
            r = sdBus().sd_bus_get_unique_name(*bus, &unique);
            if (r < 0)
                *bus = sdBus().sd_bus_flush_close_unref(*bus);
        }
        return r;
    }
    const uid_t rootUid = geteuid();
    const gid_t rootGid = getegid();
    // The group first: once the user is no longer root, the group cannot be changed.
    int r = setThreadEffectiveIds(identity->uid, identity->gid, false);
    if (r >= 0) {
        r = sdBus().sd_bus_open_system(bus);
        if (r >= 0) {
            // Waits for the bus's answer to Hello: the connection is authenticated by then.
            const char* unique = nullptr;
            r = sdBus().sd_bus_get_unique_name(*bus, &unique);
            if (r < 0)
                *bus = sdBus().sd_bus_flush_close_unref(*bus);
        }
    }
    if (setThreadEffectiveIds(rootUid, rootGid, true) < 0) {
        // Going on as the wrong user would be worse than stopping.
        std::fprintf(stderr, "zantrel-unlock: cannot become root again: %s\n",
                     std::strerror(errno));
        std::abort();
    }
    return r;
}

}  // namespace plat::sat
