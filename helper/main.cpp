// zantrel-unlock-helper: the real-drive driver with root rights, serving the one utility that
// started it over its standard input and output (one end of a socket pair; protocol.h). It takes
// no arguments: the devices and the master password come in the client's hello. Before it reads
// anything it makes itself undumpable and unable to gain privileges, keeps only the
// capabilities the driver needs, refuses a client that is not the process that started it
// (peer_check.h), clears the environment it was given, closes every descriptor but 0, 1 and 2,
// and allows only the system calls it makes (syscall_filter.h). It ends when the client's stream
// ends, with _exit: nothing runs after the last answer.
#include <cap-ng.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "helper/helper_server.h"
#include "helper/peer_check.h"
#include "helper/syscall_filter.h"
#include "memory_guard.h"
#include "sat/drive_discovery.h"
#include "sat/host_disks.h"
#include "sat/sat_drive_service.h"

#ifdef ZT_TESTING
// Test builds only (zt-helper-trap, tests/probe/helper_trap.cpp): the service whose unlock makes
// a system call the filter forbids.
std::shared_ptr<plat::sat::DriveService> withForbiddenCall(
    std::shared_ptr<plat::sat::DriveService> service);
#endif

namespace {

// The environment is the caller's and not to be trusted: it is cleared. Kept: the description
// of the test emulation's disks, which only the emulation library reads (the dynamic loader
// never loads that library into a program started with root rights by pkexec or sudo).
void cleanEnvironment() {
    std::string emulated;
    if (const char* value = std::getenv("ZT_EMULATED_DISKS"))
        emulated = value;
    clearenv();
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    if (!emulated.empty())
        setenv("ZT_EMULATED_DISKS", emulated.c_str(), 1);
}

// Started with root rights, the helper keeps only what the driver uses:
//
//   capability     for
//   -------------  -------------------------------------------------------------------
//   SYS_RAWIO      SG_IO with ATA PASS-THROUGH
//   SYS_ADMIN      BLKRRPART, the partition table read again after an unlock
//
// (The file systems are mounted by the utility itself, as the person, once the helper has
// answered the mount: helper/remote_drive_service.h. The helper never talks to the system bus.)
// Started without (tests), it has none to drop. False when the system refuses.
bool keepOnlyTheDriversCapabilities() {
    if (geteuid() != 0)
        return true;
    capng_clear(CAPNG_SELECT_CAPS);
    capng_updatev(CAPNG_ADD, capng_type_t(CAPNG_EFFECTIVE | CAPNG_PERMITTED), CAP_SYS_RAWIO,
                  CAP_SYS_ADMIN, -1);
    return capng_apply(CAPNG_SELECT_CAPS) == 0;
}

std::shared_ptr<plat::sat::DriveService> makeService(
    const std::vector<std::string>& devices,
    std::shared_ptr<const plat::sat::MasterPassword> master) {
    // Only disk nodes are opened, whatever path the client named (sat/disk_node.h); the mount
    // is the rescan alone.
    plat::sat::HostCalls& host = plat::sat::rescanOnlyHostCalls();
    std::vector<plat::sat::ServedDrive> drives =
        devices.empty() ? plat::sat::securityDrives(plat::sat::listUsbDisks(), host)
                        : plat::sat::namedDrives(devices, host);
    auto service = plat::sat::makeSatDriveService(std::move(drives), std::move(master), host);
#ifdef ZT_TESTING
    service = withForbiddenCall(std::move(service));
#endif
    return service;
}

}  // namespace

int main(int argc, char**) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        std::perror("zantrel-unlock-helper: prctl");
        return 1;
    }
    plat::hardenProcess();
    if (!keepOnlyTheDriversCapabilities()) {
        std::fputs("zantrel-unlock-helper: cannot drop capabilities\n", stderr);
        return 1;
    }
    // Who started it, read before the environment goes: pkexec's and sudo's user.
    const char* pkexecUid = std::getenv("PKEXEC_UID");
    const char* sudoUid = std::getenv("SUDO_UID");
    std::string refusal =
        plat::helper::refuseClient(0, getppid(), pkexecUid ? pkexecUid : sudoUid,
                                   sudoUid != nullptr, plat::helper::systemAncestry());
    if (!refusal.empty()) {
        std::fprintf(stderr, "zantrel-unlock-helper: refused: %s\n", refusal.c_str());
        return 1;
    }
    close_range(3, ~0u, 0);
    cleanEnvironment();
    if (argc != 1) {
        std::fputs(
            "zantrel-unlock-helper: takes no arguments; zantrel-unlock starts it on a socket\n",
            stderr);
        return 2;
    }
    if (!plat::helper::installSyscallFilter()) {
        std::fputs("zantrel-unlock-helper: cannot install the system call filter\n", stderr);
        _exit(1);
    }
    int status = plat::helper::serveClient(0, 1, makeService);
    // Calls may still run on their threads (an erase): the process ends without unwinding.
    std::fflush(stderr);
    _exit(status);
}
