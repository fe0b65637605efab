#include "helper/disk_confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace plat::helper {

namespace {

// The access rights, by the ABI version that brought them (linux/landlock.h, whose copy on the
// build machine may be older than the kernel the helper runs on).
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kFsAbi1 = (1ULL << 13) - 1;           // execute ... make symbolic link
constexpr std::uint64_t kRefer = 1ULL << 13;                  // ABI 2
constexpr std::uint64_t kTruncate = 1ULL << 14;               // ABI 3
constexpr std::uint64_t kIoctlDev = 1ULL << 15;               // ABI 5
constexpr std::uint64_t kNetTcp = (1ULL << 0) | (1ULL << 1);  // ABI 4: bind, connect
constexpr std::uint64_t kScopeUnixAndSignal = (1ULL << 0) | (1ULL << 1);  // ABI 6

struct RulesetAttr {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;  // ABI 4
    std::uint64_t scoped;            // ABI 6
};

// A served node or a shared folder, opened only to name it to Landlock (never through the
// C library, whose open a test's preload library may stand in for).
int pathOnly(const std::string& path) {
    return int(syscall(SYS_openat, AT_FDCWD, path.c_str(), O_PATH | O_CLOEXEC));
}

void addRule(int ruleset, const std::string& path, std::uint64_t allowed) {
    int fd = pathOnly(path);
    if (fd < 0)
        return;  // nothing there: nothing to allow
    landlock_path_beneath_attr rule{};
    rule.allowed_access = allowed;
    rule.parent_fd = fd;
    long r = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    const int saved = errno;
    ::close(fd);
    if (r != 0)
        throw std::runtime_error("Landlock refused the rule for " + path + ": " +
                                 std::strerror(saved));
}

}  // namespace

int landlockAbi() {
    long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? int(abi) : 0;
}

Confinement confineToDisks(const std::vector<std::string>& disks,
                           const std::vector<std::string>& shared) {
    const int abi = landlockAbi();
    if (abi == 0)
        return Confinement::NotInKernel;
    RulesetAttr attr{};
    attr.handledAccessFs =
        kFsAbi1 | (abi >= 2 ? kRefer : 0) | (abi >= 3 ? kTruncate : 0) | (abi >= 5 ? kIoctlDev : 0);
    attr.handledAccessNet = abi >= 4 ? kNetTcp : 0;
    attr.scoped = abi >= 6 ? kScopeUnixAndSignal : 0;
    const std::size_t size = abi >= 6   ? sizeof attr
                             : abi >= 4 ? 2 * sizeof(std::uint64_t)
                                        : sizeof(std::uint64_t);
    int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0)
        throw std::runtime_error(std::string("Landlock refused the ruleset: ") +
                                 std::strerror(errno));
    const std::uint64_t node = kReadFile | kWriteFile | (abi >= 5 ? kIoctlDev : 0);
    const std::uint64_t folder =
        kReadFile | kWriteFile | kMakeReg | kRemoveFile | (abi >= 3 ? kTruncate : 0);
    try {
        for (const auto& path : disks) addRule(ruleset, path, node);
        for (const auto& path : shared) addRule(ruleset, path, folder);
        if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
            throw std::runtime_error(std::string("Landlock refused to confine the process: ") +
                                     std::strerror(errno));
    } catch (...) {
        ::close(ruleset);
        throw;
    }
    ::close(ruleset);
    return Confinement::Confined;
}

}  // namespace plat::helper
