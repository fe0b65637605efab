// The helper's system call filter, installed in a child process: each kind of call outside it
// ends the child with SIGSYS at once (the tests' emulation library is not in this process, so
// its calls are outside too), and what the helper does to serve (threads, its stream, reading
// files, ATA PASS-THROUGH) goes on working. The helper never mounts or reads a partition table
// (the utility asks udisks2, as the person), so a socket, a change of ids or BLKRRPART is
// outside the filter too. The emulation's calls are allowed only in a process that is not
// root.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <scsi/sg.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <thread>

#include "bridge_errors.h"
#include "helper/syscall_filter.h"

namespace {

// Runs `act` in a child with the filter installed; its wait status. `act` gets a pipe made
// before the filter (the helper's own descriptors are made before it too): [0] reads, [1] writes.
// `before` runs in the child first (false: the child ends with status 89).
int inFilteredChild(
    const std::function<void(const int*)>& act,
    const std::function<bool()>& before = [] { return true; }) {
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        if (!before())
            _exit(89);
        if (!plat::helper::installSyscallFilter())
            _exit(90);
        act(ends);
        _exit(0);
    }
    close(ends[0]);
    close(ends[1]);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

struct Forbidden {
    const char* name;
    std::function<void(const int*)> act;
};

void PrintTo(const Forbidden& c, std::ostream* os) {
    *os << c.name;
}

class ForbiddenCall : public testing::TestWithParam<Forbidden> {};

TEST_P(ForbiddenCall, EndsTheProcess) {
    int status = inFilteredChild(GetParam().act);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSYS);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForbiddenCall,
    testing::Values(
        Forbidden{"RunAnotherProgram",
                  [](const int*) {
                      char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
                      execv("/bin/true", argv);
                  }},
        Forbidden{"StartAProcess", [](const int*) { syscall(SYS_fork); }},
        Forbidden{
            "StartAProcessThroughClone",
            [](const int*) { syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr); }},
        Forbidden{"TraceAProcess", [](const int*) { ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }},
        Forbidden{"Mount", [](const int*) { mount("none", "/tmp", "tmpfs", 0, nullptr); }},
        Forbidden{"EnterANamespace", [](const int*) { unshare(CLONE_NEWNS); }},
        Forbidden{"LoadAModule", [](const int*) { syscall(SYS_finit_module, -1, "", 0); }},
        Forbidden{"SignalAnotherProcess", [](const int*) { kill(getppid(), 0); }},
        Forbidden{"TgkillAnotherProcess",
                  [](const int*) { syscall(SYS_tgkill, getppid(), getppid(), 0); }},
        Forbidden{"MakeAFile",
                  [](const int*) { open("/tmp/zt-filter-test", O_WRONLY | O_CREAT, 0600); }},
        Forbidden{"EmptyAFile", [](const int*) { open("/dev/null", O_WRONLY | O_TRUNC); }},
        Forbidden{"MakeAnUnnamedFile", [](const int*) { open("/tmp", O_TMPFILE | O_RDWR, 0600); }},
        Forbidden{"RenameAFile", [](const int*) { rename("/tmp/zt-a", "/tmp/zt-b"); }},
        Forbidden{"MakeAMemoryFile", [](const int*) { syscall(SYS_memfd_create, "x", 0); }},
        Forbidden{"OpenANetworkSocket", [](const int*) { socket(AF_INET, SOCK_STREAM, 0); }},
        Forbidden{"OpenALocalSocket", [](const int*) { socket(AF_UNIX, SOCK_STREAM, 0); }},
        Forbidden{"ChangeTheUserIds",
                  [](const int*) { syscall(SYS_setresuid, -1, geteuid(), -1); }},
        Forbidden{"MakeASocketPair",
                  [](const int*) {
                      int pair[2];
                      socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
                  }},
        Forbidden{"ReadThePartitionTableAgain", [](const int* ends) { ioctl(ends[0], BLKRRPART); }},
        Forbidden{"AnIoctlButTheDriversOwn",
                  [](const int* ends) {
                      int unused = 0;
                      ioctl(ends[0], FIONREAD, &unused);
                  }},
        Forbidden{"ChangeTheProcessName",
                  [](const int*) { prctl(PR_SET_NAME, "other", 0, 0, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AllowedCalls, WhatTheHelperDoesGoesOn) {
    int status = inFilteredChild([](const int* ends) {
        // A call on a thread of its own, answering on the stream.
        std::thread worker([ends] {
            if (write(ends[1], "x", 1) != 1)
                _exit(91);
            char c;
            if (read(ends[0], &c, 1) != 1)
                _exit(92);
        });
        worker.join();
        // A drive's node is read (here a file that is none); SG_IO reaches the kernel, which
        // refuses it on a pipe (never a disk).
        int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        char buffer[64];
        if (fd < 0 || read(fd, buffer, sizeof buffer) <= 0)
            _exit(93);
        // The block-device lock the erase holds on the whole disk.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || flock(fd, LOCK_UN) != 0)
            _exit(95);
        close(fd);
        if (ioctl(ends[0], SG_IO, nullptr) != -1)
            _exit(94);
        // clone3 is answered, not fatal: glibc makes its threads with clone then.
        if (syscall(SYS_clone3, nullptr, 0) != -1 || errno != ENOSYS)
            _exit(97);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The tests' emulation library loaded (as the preload puts it into a helper), its calls (here
// memfd_create, which a drive's descriptor is made with; the helper itself makes none) are
// allowed only in a process none of whose user ids is root's: the library in a root process is
// never one a test arranged for a helper that has given up root. (A lock of a file would not
// tell: the helper takes the block-device lock itself, so flock is always allowed.)
struct EmulationCase {
    const char* name;
    uid_t user;  // the child's user ids (0: stays root)
    bool allowed;
};

void PrintTo(const EmulationCase& c, std::ostream* os) {
    *os << c.name;
}

class EmulationCalls : public testing::TestWithParam<EmulationCase> {};

TEST_P(EmulationCalls, OnlyWithoutRoot) {
    const EmulationCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to be root and to become another user";
    int status = inFilteredChild([](const int*) { close(memfd_create("emulated", MFD_CLOEXEC)); },
                                 [&c] {
                                     if (!dlopen(ZT_EMULATED_DISK_LIBRARY, RTLD_NOW | RTLD_GLOBAL))
                                         return false;
                                     return c.user == 0 || setresuid(c.user, c.user, c.user) == 0;
                                 });
    if (c.allowed) {
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSYS);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EmulationCalls,
                         testing::Values(EmulationCase{"InARootProcess", 0, false},
                                         EmulationCase{"InAnotherUsersProcess", 65534, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
