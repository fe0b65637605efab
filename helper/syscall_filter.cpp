#include "helper/syscall_filter.h"

#include <fcntl.h>
#include <sched.h>
#include <scsi/sg.h>
#include <seccomp.h>
#include <unistd.h>

#include <cerrno>

#include "helper/test_emulation.h"

namespace plat::helper {

namespace {

// The system calls the helper makes once it serves, found by tracing it through every flow
// (hello with named drives and with discovery, status, unlock right and wrong, erase). Any
// other call ends the process with SIGSYS. The partition table is read again and the file
// systems are mounted by the utility, as the person, through udisks2: the helper never talks
// to a bus, opens a socket, changes its ids or reads a partition table. The filter comes last,
// once the helper has given up root and confined its file system (main.cpp).
//
//   group                      system calls
//   -------------------------  --------------------------------------------------------------
//   the client's stream,       read, write, sendto (send with MSG_NOSIGNAL), close, exit,
//   standard error, the end    exit_group
//   memory                     brk, mmap, munmap, mremap, mprotect, madvise, mlock (the locked
//                              pool of secret_pool.cpp)
//   threads (one per call)     clone with CLONE_THREAD only, clone3 answered ENOSYS (its
//                              flags are in memory the filter cannot see, so glibc falls back
//                              to clone), futex, set_robust_list, rseq, rt_sigprocmask,
//                              rt_sigaction, rt_sigreturn, gettid, getpid, sched_yield,
//                              tgkill on this process only (abort)
//   time                       clock_gettime, clock_nanosleep (the erase's polls)
//   drives                     openat without O_CREAT, O_TRUNC or O_TMPFILE, newfstatat,
//                              pread64, fcntl, faccessat2 (faccessat where the kernel lacks
//                              it), readlinkat, getdents64, fstatfs, getrandom
//   ioctl                      SG_IO (ATA PASS-THROUGH); any other request ends the process
//   the block-device lock      flock (held on the whole disk from erase prepare to erase unit)
//
// Not seen in the traces but kept, since glibc makes them on paths the traces did not take:
// mremap (a large block grown), rt_sigreturn (the return from a signal handler), clock_gettime
// (where the vDSO is missing), sched_yield, faccessat.
//
// Tests run the helper against emulated drives, served by the preload library inside the
// helper: its state files are locked, written anew and renamed, and a drive's descriptor is a
// memfd. Those calls are in kEmulation, added only when that library is in a process that is
// not root (test_emulation.h), and so is openat with any flags.
//
//   the emulation (tests)      rename, memfd_create, openat with O_CREAT or O_TRUNC
//
// A build under a sanitizer (tests only) adds what the sanitizer's runtime makes
// (kSanitizerRuntime).
// clang-format off
const char* const kServing[] = {
    // the client's stream, standard error, the end
    "read", "write", "sendto", "close", "exit", "exit_group",
    // memory
    "brk", "mmap", "munmap", "mremap", "mprotect", "madvise", "mlock",
    // threads (clone, clone3 and tgkill: in installSyscallFilter)
    "futex", "set_robust_list", "rseq", "rt_sigprocmask", "rt_sigaction", "rt_sigreturn",
    "gettid", "getpid", "sched_yield",
    // time
    "clock_gettime", "clock_nanosleep",
    // drives and sysfs (openat and ioctl: in installSyscallFilter)
    "newfstatat", "pread64", "fcntl", "faccessat", "faccessat2", "readlinkat", "getdents64",
    "fstatfs", "getrandom",
    // the block-device lock
    "flock",
};

// The emulation library of the tests (see above).
const char* const kEmulation[] = {
    "rename", "memfd_create",
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Builds under a sanitizer only (the test lanes sanitize and tsan): the calls its runtime makes
// in the helper, seen with the filter logging instead of killing. AddressSanitizer: sigaltstack
// and sched_getaffinity for each thread, pipe2 to test whether memory can be read;
// ThreadSanitizer: sched_getaffinity, nanosleep, fstat, gettimeofday.
const char* const kSanitizerRuntime[] = {
    "sigaltstack", "sched_getaffinity", "pipe2", "nanosleep", "fstat", "gettimeofday",
};
#endif
// clang-format on

// The flags of an open that makes or empties a file (O_TMPFILE without its O_DIRECTORY bit).
constexpr int kMakes = O_CREAT | O_TRUNC | (O_TMPFILE & ~O_DIRECTORY);

bool allow(scmp_filter_ctx filter, const char* name) {
    int number = seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR)
        return true;  // not on this architecture
    return seccomp_rule_add(filter, SCMP_ACT_ALLOW, number, 0) == 0;
}

}  // namespace

bool installSyscallFilter() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return false;
    const bool emulation = emulationAllowed();
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    for (const char* name : kServing) ok = ok && allow(filter, name);
    if (emulation)
        for (const char* name : kEmulation) ok = ok && allow(filter, name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    for (const char* name : kSanitizerRuntime) ok = ok && allow(filter, name);
#endif
    // Threads only: a clone without CLONE_THREAD would be a new process.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // abort() signals this process; no other.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                                SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(getpid()))) == 0;
    // Files are opened, never made or emptied (the emulation's state files excepted).
    if (emulation) {
        ok = ok && allow(filter, "openat");
    } else {
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                                    SCMP_A2(SCMP_CMP_MASKED_EQ, scmp_datum_t(kMakes), 0)) == 0;
    }
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1,
                                SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(SG_IO))) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

}  // namespace plat::helper
