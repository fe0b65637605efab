#include "memory_guard.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {
void warn(const char* what) {
    std::fprintf(stderr, "zantrel-unlock: warning: %s: %s\n", what, std::strerror(errno));
}
}  // namespace

void hardenProcess() {
    // A core piped to a collector ignores RLIMIT_CORE, so the process must also be undumpable
    // (which also keeps other processes of the same user from tracing it).
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) warn("cannot make the process undumpable");
    struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) warn("cannot switch core dumps off");
}

void guardMemory(const void* address, std::size_t size) {
    if (address == nullptr || size == 0) return;
    static bool warned = false;
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::uintptr_t start = std::uintptr_t(address) & ~(page - 1);
    std::uintptr_t end = (std::uintptr_t(address) + size + page - 1) & ~(page - 1);
    void* first = reinterpret_cast<void*>(start);
    bool locked = mlock(first, end - start) == 0;
    bool excluded = madvise(first, end - start, MADV_DONTDUMP) == 0;
    if ((!locked || !excluded) && !warned) {
        warned = true;
        warn(locked ? "cannot leave password memory out of core dumps"
                    : "cannot lock password memory against swapping");
    }
}

}  // namespace plat
