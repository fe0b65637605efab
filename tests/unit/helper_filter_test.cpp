// The helper's system call filter, installed in a child process: each forbidden kind of call
// ends the child with SIGSYS at once, and what the helper does to serve (threads, sockets,
// files, ioctl) goes on working.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <thread>

#include "helper/syscall_filter.h"

namespace {

// Runs `act` in a child with the filter installed; its wait status.
int inFilteredChild(const std::function<void()>& act) {
    pid_t child = fork();
    if (child == 0) {
        if (!plat::helper::installSyscallFilter())
            _exit(90);
        act();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

struct Forbidden {
    const char* name;
    std::function<void()> act;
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
    testing::Values(Forbidden{"RunAnotherProgram",
                              [] {
                                  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
                                  execv("/bin/true", argv);
                              }},
                    Forbidden{"StartAProcess", [] { syscall(SYS_fork); }},
                    Forbidden{
                        "StartAProcessThroughClone",
                        [] { syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr); }},
                    Forbidden{"TraceAProcess", [] { ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }},
                    Forbidden{"Mount", [] { mount("none", "/tmp", "tmpfs", 0, nullptr); }},
                    Forbidden{"EnterANamespace", [] { unshare(CLONE_NEWNS); }},
                    Forbidden{"LoadAModule", [] { syscall(SYS_finit_module, -1, "", 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AllowedCalls, WhatTheHelperDoesGoesOn) {
    int status = inFilteredChild([] {
        std::thread worker([] {
            int ends[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || write(ends[0], "x", 1) != 1)
                _exit(91);
            char c;
            if (read(ends[1], &c, 1) != 1)
                _exit(92);
        });
        worker.join();
        int fd = open("/dev/null", O_RDWR);
        int unused = 0;
        if (fd < 0)
            _exit(93);
        ioctl(fd, FIONREAD, &unused);  // answered (ENOTTY or not), not fatal
        close(fd);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
