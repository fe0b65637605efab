#include "helper/syscall_filter.h"

#include <sched.h>
#include <seccomp.h>

#include <cerrno>

namespace plat::helper {

namespace {

// Each of these ends the process.
//
//   what                        system calls
//   --------------------------  --------------------------------------------------------------
//   another program             execve, execveat
//   another process             fork, vfork (clone without CLONE_THREAD: below)
//   other processes' memory     ptrace, process_vm_readv, process_vm_writev, kcmp
//   the kernel                  init_module, finit_module, delete_module, kexec_load,
//                               kexec_file_load, bpf, perf_event_open, iopl, ioperm, syslog,
//                               personality, userfaultfd, io_uring_setup, io_uring_enter,
//                               io_uring_register
//   file systems and namespaces mount, umount2, pivot_root, chroot, swapon, swapoff, setns,
//                               unshare, quotactl, open_by_handle_at, name_to_handle_at,
//                               mknod, mknodat, fanotify_init, acct
//   the machine                 reboot, sethostname, setdomainname, settimeofday,
//                               clock_settime, clock_adjtime, adjtimex
//   keys                        keyctl, add_key, request_key
const char* const kFatal[] = {
    "execve",
    "execveat",
    "fork",
    "vfork",
    "ptrace",
    "process_vm_readv",
    "process_vm_writev",
    "kcmp",
    "init_module",
    "finit_module",
    "delete_module",
    "kexec_load",
    "kexec_file_load",
    "bpf",
    "perf_event_open",
    "iopl",
    "ioperm",
    "syslog",
    "personality",
    "userfaultfd",
    "io_uring_setup",
    "io_uring_enter",
    "io_uring_register",
    "mount",
    "umount2",
    "pivot_root",
    "chroot",
    "swapon",
    "swapoff",
    "setns",
    "unshare",
    "quotactl",
    "open_by_handle_at",
    "name_to_handle_at",
    "mknod",
    "mknodat",
    "fanotify_init",
    "acct",
    "reboot",
    "sethostname",
    "setdomainname",
    "settimeofday",
    "clock_settime",
    "clock_adjtime",
    "adjtimex",
    "keyctl",
    "add_key",
    "request_key",
};

}  // namespace

bool installSyscallFilter() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        return false;
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    for (const char* name : kFatal) {
        int number = seccomp_syscall_resolve_name(name);
        if (number == __NR_SCMP_ERROR)
            continue;  // not on this architecture
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, number, 0) == 0;
    }
    // A new process is a clone without CLONE_THREAD; clone3 hides its flags in memory.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, SCMP_SYS(clone), 1,
                                SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

}  // namespace plat::helper
