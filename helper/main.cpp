// zantrel-unlock-helper: the real-drive driver behind a privilege program (pkexec, sudo), serving
// the one utility that started it over its standard input and output (one end of a socket pair;
// protocol.h).
//
//   zantrel-unlock-helper DISK...
//
// Its arguments are the disks it may serve, at most 16 absolute paths (the person asked for
// an administrator's password sees them in the prompt): a hello naming any other disk is
// refused, and a hello naming none serves those of them that use the ATA security feature set.
// The master password comes in the hello.
//
// Before it reads anything it builds its walls, each step on the one before:
//
//   step                    what is left
//   ----------------------  ----------------------------------------------------------------
//   prctl                   no new privileges; not dumpable
//   peer check              only the process that started it as its client (peer_check.h)
//   environment             none (the strings it was given are wiped)
//   identity                started with root's user id: its own user, the disk group, no
//                           supplementary group, CAP_SYS_RAWIO alone (helper_identity.h);
//                           started without it (tests): no capability
//   descriptors             0, 1 and 2 alone (also none the account lookups left open)
//   Landlock                reading and writing the served disks' nodes, and nothing else of
//                           the file system, where the kernel has Landlock (disk_confinement.h)
//   system call filter      only the calls it makes (syscall_filter.h)
//
// It ends when the client's stream ends, with _exit: nothing runs after the last answer.
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/disk_confinement.h"
#include "helper/helper_identity.h"
#include "helper/helper_server.h"
#include "helper/peer_check.h"
#include "helper/protocol.h"
#include "helper/syscall_filter.h"
#include "helper/test_emulation.h"
#include "memory_guard.h"
#include "sat/drive_discovery.h"
#include "sat/host_disks.h"
#include "sat/sat_drive_service.h"

extern char** environ;

#ifdef ZT_TESTING
// Test builds only (zt-helper-trap, zt-helper-escape: tests/probe/): the service with a test's
// hook in its unlock.
std::shared_ptr<plat::sat::DriveService> withTestHook(
    std::shared_ptr<plat::sat::DriveService> service);
#endif

namespace {

[[noreturn]] void refuse(int status, const std::string& why) {
    std::fprintf(stderr, "zantrel-unlock-helper: %s\n", why.c_str());
    std::fflush(stderr);
    _exit(status);
}

// The environment is the caller's and not to be trusted, and nothing in the helper reads it once
// it serves: it is cleared, and the strings it was given are wiped where they lie.
void clearEnvironment() {
    for (char** entry = environ; entry && *entry; ++entry)
        explicit_bzero(*entry, std::strlen(*entry));
    clearenv();
}

// Whether any of the process's user ids is root's.
bool startedAsRoot() {
    uid_t real = 0, effective = 0, saved = 0;
    return getresuid(&real, &effective, &saved) != 0 || real == 0 || effective == 0 || saved == 0;
}

// Root's user id is given up for the helper's own identity; a helper started without it has
// nothing to give up but whatever capabilities it was started with.
void giveUpRoot() {
    if (!startedAsRoot()) {
        try {
            plat::helper::dropEveryCapability();
        } catch (const std::exception& e) {
            refuse(1, std::string("cannot drop its capabilities: ") + e.what());
        }
        return;
    }
    plat::helper::HelperIdentity identity{};
    try {
        identity = plat::helper::helperIdentity(plat::helper::systemAccounts());
    } catch (const std::exception& e) {
        refuse(1, std::string("has no identity to give up root for: ") + e.what());
    }
    try {
        plat::helper::becomeHelperIdentity(identity);
    } catch (const std::exception& e) {
        refuse(1, std::string("cannot give up root: ") + e.what());
    }
}

// The service a hello asks for: the named disks, each one the helper was started for, or when
// none is named those of the started-for disks that use the security feature set. Null (the
// hello refused) when it names another disk.
std::shared_ptr<plat::sat::DriveService> makeService(
    const std::vector<std::string>& served, const std::vector<std::string>& devices,
    std::shared_ptr<const plat::sat::MasterPassword> master) {
    for (const auto& device : devices) {
        if (std::find(served.begin(), served.end(), device) == served.end()) {
            std::fprintf(stderr,
                         "zantrel-unlock-helper: refused: the client asks for %s, which the helper "
                         "was not started for\n",
                         device.c_str());
            return nullptr;
        }
    }
    // Only disk nodes are opened, whatever path the client named (sat/disk_node.h); the mount
    // is the utility's (remote_drive_service.h).
    plat::sat::HostCalls& host = plat::sat::helperHostCalls();
    std::vector<plat::sat::ServedDrive> drives;
    if (devices.empty()) {
        std::vector<plat::sat::HostDisk> disks;
        for (const auto& node : served) disks.push_back({node, "", ""});
        drives = plat::sat::securityDrives(disks, host);
    } else {
        drives = plat::sat::namedDrives(devices, host);
    }
    auto service = plat::sat::makeSatDriveService(std::move(drives), std::move(master), host);
#ifdef ZT_TESTING
    service = withTestHook(std::move(service));
#endif
    return service;
}

}  // namespace

int main(int argc, char** argv) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        std::perror("zantrel-unlock-helper: prctl");
        return 1;
    }
    plat::hardenProcess();
    // Who started it, read before the environment goes: pkexec's and sudo's user.
    const char* pkexecUid = std::getenv("PKEXEC_UID");
    const char* sudoUid = std::getenv("SUDO_UID");
    std::string refusal =
        plat::helper::refuseClient(0, getppid(), pkexecUid ? pkexecUid : sudoUid,
                                   sudoUid != nullptr, plat::helper::systemAncestry());
    if (!refusal.empty())
        refuse(1, "refused: " + refusal);
    clearEnvironment();
    const std::vector<std::string> served(argv + 1, argv + argc);
    std::string problem =
        served.empty() ? std::string("no disk named") : plat::helper::helloDevicesProblem(served);
    if (!problem.empty())
        refuse(2, "takes the disks it may serve as its arguments (" + problem +
                      "); zantrel-unlock starts it on a socket");
    giveUpRoot();
    // Every descriptor but 0, 1 and 2: those it was started with, and any the account lookups
    // left open.
    close_range(3, ~0u, 0);
    try {
        plat::helper::confineToDisks(served, plat::helper::emulationFolders());
    } catch (const std::exception& e) {
        refuse(1, std::string("cannot confine itself to its disks: ") + e.what());
    }
    if (!plat::helper::installSyscallFilter())
        refuse(1, "cannot install the system call filter");
    int status = plat::helper::serveClient(
        0, 1, [&served](const std::vector<std::string>& devices, auto master) {
            return makeService(served, devices, std::move(master));
        });
    // Calls may still run on their threads (an erase): the process ends without unwinding.
    std::fflush(stderr);
    _exit(status);
}
