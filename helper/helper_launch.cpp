/*
 * Decides how a user without root reaches the ATA driver, and starts the privileged helper when
 * one is needed. chooseHelper reads the mode. startHelperService then gathers the disks and checks
 * them against what hello can carry. It builds the command line, directly or through
 * privilegedCommand with pkexec or sudo, and spawns it over a socket pair with spawnHelper. It
 * then says hello through a RemoteDriveService. Each failure ends in an UnreachableDriveService
 * that lists the drives but answers one code, so the caller always gets a service.
 */
#include "helper/helper_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "bridge_errors.h"
#include "command_line.h"
#include "helper/child_exit.h"
#include "helper/protocol.h"
#include "helper/remote_drive_service.h"
#include "sat/host_disks.h"

#ifndef ZT_HELPER_PATH
// privilegedCommand hands this absolute path to pkexec, whose polkit action names the helper by
// its path.
#define ZT_HELPER_PATH "/usr/local/libexec/zantrel-unlock/zantrel-unlock-helper"
#endif

namespace plat::helper {

HelperChoice chooseHelper(const char* variable, uid_t euid) {
    HelperChoice choice;
    if (variable == nullptr) {
        // With the variable unset, root runs the driver itself and anyone else needs the
        // privileged helper.
        choice.mode = euid == 0 ? HelperMode::InProcess : HelperMode::Privileged;
        return choice;
    }
    std::string value = variable;
    if (value == "in-process") {
        choice.mode = HelperMode::InProcess;
    } else if (!value.empty() && value[0] == '/') {
        choice.mode = HelperMode::Direct;
        choice.program = value;
    } else {
        throw std::runtime_error(
            "ZANTREL_HELPER must be \"in-process\" or the helper's absolute path, not \"" + value +
            "\"");
    }
    return choice;
}

std::string installedHelperPath() {
    return ZT_HELPER_PATH;
}

LaunchSituation currentSituation() {
    LaunchSituation where;
    where.display = displayNamed();
    // Opening /dev/tty succeeds only with a controlling terminal; O_NOCTTY and O_CLOEXEC keep the
    // probe from acquiring one or passing it on.
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        ::close(tty);
        where.terminal = true;
    }
    return where;
}

std::vector<std::string> privilegedCommand(
    const std::string& helper, const std::vector<std::string>& disks,
    const std::function<std::string(const char*)>& findProgram, const LaunchSituation& where) {
    std::string pkexec = findProgram("pkexec");
    std::string sudo = where.terminal ? findProgram("sudo") : std::string();
    std::vector<std::string> argv;
    // For example, with no display, a terminal, and both programs found, sudo is chosen; with a
    // display, pkexec is.
    if (!pkexec.empty() && (where.display || sudo.empty()))
        argv = {pkexec, helper};
    else if (!sudo.empty())
        argv = {sudo, "--", helper};  // sudo asks the password on the terminal
    else
        return {};
    // The disks go after the helper path so that the authentication prompt can show them.
    argv.insert(argv.end(), disks.begin(), disks.end());
    return argv;
}

std::string systemProgram(const char* name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

int spawnHelper(const std::vector<std::string>& argv, pid_t* pid) {
    int ends[2];
    // SOCK_CLOEXEC keeps both ends from other programs; the copies dup2 makes in the child drop
    // the flag, so its standard input and output survive exec.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child writes the errno of a failed exec here (closed on a successful one).
    int report[2];
    // A successful execv closes the close-on-exec write end, so the parent reads end of file; a
    // failed one writes its errno instead.
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int saved = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        throw std::system_error(saved, std::generic_category(), "pipe");
    }
    pid_t child = fork();
    if (child < 0) {
        const int saved = errno;
        for (int fd : {ends[0], ends[1], report[0], report[1]}) ::close(fd);
        throw std::system_error(saved, std::generic_category(), "fork");
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on. The helper starts with no signal
        // blocked or ignored, whatever the utility's threads had set.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
        if (dup2(ends[1], 0) < 0 || dup2(ends[1], 1) < 0)
            _exit(127);
        int fd = report[1];
        if (fd < 3) {
            fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        }
        // Descriptors from 3 up are marked close-on-exec rather than closed, so the report end
        // stays writable if execv fails, and the helper inherits only 0, 1 and 2.
        close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        execv(args[0], args.data());
        int e = errno;
        if (write(fd, &e, sizeof e) < 0) {
        }
        _exit(127);
    }
    ::close(ends[1]);
    ::close(report[1]);
    int childErrno = 0;
    ssize_t n;
    // The read returns sizeof(int) only when the child's exec failed, and 0 once the exec has
    // closed the pipe.
    do {
        n = read(report[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == sizeof childErrno) {
        ::close(ends[0]);
        // Reaping here keeps the failed child from lingering as a zombie.
        waitpid(child, nullptr, 0);  // the exec failed: the child has ended
        throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(childErrno));
    }
    *pid = child;
    return ends[0];
}

std::string endedBeforeAnswering(const std::vector<std::string>& argv, int waitStatus) {
    std::string program = argv.empty() ? std::string() : argv[0];
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is kept;
    // "/usr/bin/pkexec" becomes "pkexec".
    program = program.substr(program.rfind('/') + 1);
    if (WIFSIGNALED(waitStatus))
        return program + " ended by signal " + std::to_string(WTERMSIG(waitStatus));
    int status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    std::string why;
    if (program == "pkexec" && status == 126)
        why = "the authentication was dismissed";
    else if (program == "pkexec" && status == 127)
        why = "the authorization was refused, or pkexec could not run the helper";
    else if (program == "sudo" && status == 1)
        why = "sudo refused: a wrong password, or this user may not use sudo";
    if (why.empty())
        return program + " ended with status " + std::to_string(status) + " before it answered";
    return why + " (" + program + " exit status " + std::to_string(status) + ")";
}

namespace {

// Lists the drives it was given and lets sessions open, but every drive operation answers the
// stored code.
class UnreachableDriveService : public sat::DriveService {
  public:
    UnreachableDriveService(std::vector<sat::DriveInfo> drives, kern_return_t code)
        : drives_(std::move(drives)), code_(code) {}
    std::vector<sat::DriveInfo> drives() const override { return drives_; }
    // A session is the drive index plus one, so 0 never names a drive: drive 2 opened with type 0
    // gives session 3.
    kern_return_t open(std::size_t drive, std::uint32_t type, sat::SessionId* session) override {
        if (session == nullptr || drive >= drives_.size())
            return kIOReturnBadArgument;
        *session = 0;
        if (type != 0)
            return kIOReturnUnsupported;
        *session = std::uint32_t(drive) + 1;
        return kIOReturnSuccess;
    }
    void close(sat::SessionId) override {}
    kern_return_t test(sat::SessionId) override { return code_; }
    kern_return_t status(sat::SessionId, sat::SecurityStatusRecord&) override { return code_; }
    kern_return_t unlock(sat::SessionId, const sat::PasswordBlock&, sat::PasswordKind) override {
        return code_;
    }
    kern_return_t unlockWithGivenMaster(sat::SessionId) override { return code_; }
    kern_return_t unlockAndMount(sat::SessionId, const sat::PasswordBlock&) override {
        return code_;
    }
    kern_return_t setPassword(sat::SessionId, const sat::PasswordBlock&,
                              sat::SecurityLevel) override {
        return code_;
    }
    kern_return_t disablePassword(sat::SessionId, const sat::PasswordBlock&) override {
        return code_;
    }
    kern_return_t mount(sat::SessionId) override { return code_; }
    kern_return_t erasePrepare(sat::SessionId, const sat::PasswordBlock*,
                               std::uint32_t& eraseTimeoutMs) override {
        // The timeout is zeroed so that a caller reading it after the failure finds no leftover
        // value.
        eraseTimeoutMs = 0;
        return code_;
    }
    kern_return_t eraseUnit(sat::SessionId, sat::EraseMode) override { return code_; }

  private:
    std::vector<sat::DriveInfo> drives_;
    kern_return_t code_;
};

}  // namespace

std::shared_ptr<sat::DriveService> makeUnreachableDriveService(std::vector<sat::DriveInfo> drives,
                                                               kern_return_t code) {
    return std::make_shared<UnreachableDriveService>(std::move(drives), code);
}

std::shared_ptr<sat::DriveService> startHelperService(const HelperChoice& choice,
                                                      const std::vector<std::string>& devices,
                                                      const sat::MasterPassword* master) {
    // The disks the helper may serve: the named ones, or the USB disks (from udev's database,
    // which any user may read), among which it serves those with the security feature set.
    std::vector<std::string> disks = devices;
    std::vector<sat::DriveInfo> drives;
    // Found USB disks carry model and serial; named devices are described by their path alone.
    if (devices.empty()) {
        for (const auto& disk : sat::listUsbDisks()) {
            disks.push_back(disk.devnode);
            drives.push_back({disk.devnode, disk.model, disk.serial});
        }
        if (disks.empty())
            return makeUnreachableDriveService({}, kZTReturnHelperNotStarted);
    } else {
        for (const auto& path : devices) drives.push_back({path, "", ""});
    }
    std::vector<std::string> argv;
    // Disks that hello cannot carry are told here, before anyone is asked for root rights.
    std::string problem = helloDevicesProblem(disks);
    if (!problem.empty()) {
        problem = "its protocol cannot carry the devices: " + problem;
    } else if (choice.mode == HelperMode::Direct) {
        argv = {choice.program};
        argv.insert(argv.end(), disks.begin(), disks.end());
    } else {
        argv =
            privilegedCommand(installedHelperPath(), disks, privilegeProgram, currentSituation());
        if (argv.empty())
            problem = "neither pkexec nor sudo (on a terminal) can give the helper root rights";
    }
    if (problem.empty()) {
        pid_t pid = 0;
        int fd = -1;
        try {
            fd = spawnHelper(argv, &pid);
        } catch (const std::exception& e) {
            problem = e.what();
        }
        if (fd >= 0) {
            // The service does not reap the process: its exit status says why a start failed.
            auto service = std::make_shared<RemoteDriveService>(fd, 0, RemoteTimeouts{});
            // Hello carries the devices as the caller named them, empty when the USB disks were
            // found here, not the list on the helper's command line.
            kern_return_t code = service->start(devices, master);
            if (code == kIOReturnSuccess) {
                // The service takes the child only after a successful hello, so on failure this
                // function still holds pid and waits for it below.
                service->adoptHelper(pid);
                return service;
            }
            service.reset();
            // The stream has ended: the process is ending too, unless it stopped answering.
            int status = 0;
            // Waits at most three seconds; a helper that still runs after that is left unreaped
            // and reported as silent.
            const bool ended = awaitChildExit(pid, std::chrono::seconds(3), &status);
            // A helper that answered is reported by its code in hex; only a silent one is
            // explained by how it ended.
            if (code != kIOReturnNotResponding) {
                char text[64];
                std::snprintf(text, sizeof text, "it answered 0x%08x", unsigned(code));
                problem = text;
            } else if (ended) {
                problem = endedBeforeAnswering(argv, status);
            } else {
                problem = "it did not answer";
            }
        }
    }
    // Every failure path ends here. The drives stay listed, answering kZTReturnHelperNotStarted.
    std::fprintf(stderr,
                 "zantrel-unlock: the helper that sends ATA commands with root rights could not "
                 "be started (%s); the drives cannot be used: run zantrel-unlock with root "
                 "rights\n",
                 problem.c_str());
    return makeUnreachableDriveService(std::move(drives), kZTReturnHelperNotStarted);
}

}  // namespace plat::helper
