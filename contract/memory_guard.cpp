#include "memory_guard.h"

#if defined(__x86_64__)
// The C library's header is written in C: it spells bool _Bool, which clang's C++ lacks.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#endif
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        warn("cannot make the process undumpable");
    struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0)
        warn("cannot switch core dumps off");
}

// The callers' frames are a few kilobytes deep; 64 KiB covers them with room to spare and
// costs a few microseconds.
constexpr std::size_t kBurnedStack = 64 * 1024;

namespace {

// Zeroes every vector register the processor has. The registers are all caller-saved, so a
// function of its own may change them without telling the compiler. Which registers there are
// comes from what the C library found at start-up: asking the processor again (cpuid, as
// __builtin_cpu_supports does from a constructor of its own) costs a trap to the hypervisor per
// question on a virtual machine, every start.
__attribute__((noinline)) void clearVectorRegisters() {
#if defined(__x86_64__)
    if (CPU_FEATURE_ACTIVE(AVX512F)) {
        // vzeroall clears zmm0-15 whole; zmm16-31 (the C library's copy routines use them)
        // need clearing one by one.
        asm volatile(
            "vzeroall\n\t"
            "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
            "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
            "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
            "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
            "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
            "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
            "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
            "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
                : "memory");
    } else if (CPU_FEATURE_ACTIVE(AVX)) {
        asm volatile("vzeroall" ::: "memory");
    } else {
        asm volatile(
            "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
            "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
            "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
            "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
            "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
            "pxor %%xmm15, %%xmm15" ::
                : "memory");
    }
#endif
}

}  // namespace

__attribute__((noinline)) void burnStack() {
    unsigned char region[kBurnedStack];
    explicit_bzero(region, sizeof region);
    // The region must really be written, and this call must not become a tail call.
    asm volatile("" : : "r"(region) : "memory");
    clearVectorRegisters();
}

void guardMemory(const void* address, std::size_t size) {
    if (address == nullptr || size == 0)
        return;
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
