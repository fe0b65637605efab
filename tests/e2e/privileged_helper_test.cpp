// A person without root rights unlocks a drive: the utility runs as `nobody`, asks once for the
// helper's root rights, naming the disk, and the helper, started as root, serves it as its own
// unprivileged identity with CAP_SYS_RAWIO alone. The system's pkexec and sudo are never run:
// the utility's test build (zantrel-unlock-testing) takes as pkexec a set-user-ID root copy of
// zt-fake-pkexec (tests/probe/fake_pkexec.cpp) made here, which logs every start and starts the
// helper as root on the emulated disks alone, with an empty /dev. The utility itself never gets
// the disks' description: what reaches a disk is the helper's. It sees the disk's node as a
// person sees a real one, a block device it has no rights to open: the preload library serves
// it a description of its own, of a disk at the same path that refuses every open (noRights).
// The unlocked drive's partition table is read again, and its file system mounted, by a udisks2
// stand-in on a private system bus (tests/support/private_bus.h) that any user may connect to:
// the utility, as the person, asks it; the helper is never told where the bus is.
//
// These tests need root (to make the set-user-ID copy and to become `nobody`) and a temporary
// folder on a file system that honours set-user-ID; elsewhere they are skipped, saying why.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/disk_file.h"
#include "helper/helper_identity.h"
#include "helper/helper_launch.h"
#include "support/emulated_disk.h"
#include "support/private_bus.h"
#include "support/strings_table.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using zt::test::EmulatedDisks;
using zt::test::eventually;
using zt::test::lines;
using zt::test::readFile;
using zt::test::TempDir;

const std::string kUnlock = "text 128 \"pw\"\ncommand \"ok  \"\n";

// Whether the root directory is a mount point. In a chroot whose root is a plain folder the
// fake pkexec cannot make the mounts it inherits private (the kernel refuses it for "/"), so
// the empty /dev it gives the helper would be seen outside its namespace too.
bool rootIsAMountPoint() {
    std::istringstream mounts(readFile("/proc/self/mountinfo"));
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (fields >> id >> parent >> device >> root >> mountPoint && mountPoint == "/")
            return true;
    }
    return false;
}

// Why this machine cannot run these tests, or empty.
std::string whyNot(uid_t* person, gid_t* group) {
    if (geteuid() != 0)
        return "needs root, to make a set-user-ID root program and to run the utility as nobody";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0)
        return "no unprivileged user \"nobody\"";
    *person = nobody->pw_uid;
    *group = nobody->pw_gid;
    // The person runs the utility's test build from the build folder, with its bundle beside it.
    const std::string bundle =
        std::filesystem::path(ZT_TESTING_BINARY).parent_path() / "zantrel-unlock.resources";
    pid_t child = fork();
    if (child == 0) {
        bool reachable = setgroups(0, nullptr) == 0 && setresgid(*group, *group, *group) == 0 &&
                         setresuid(*person, *person, *person) == 0 &&
                         access(ZT_TESTING_BINARY, X_OK) == 0 &&
                         access(bundle.c_str(), R_OK | X_OK) == 0;
        _exit(reachable ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "nobody cannot run " + std::string(ZT_TESTING_BINARY) + " or read " + bundle;
    return "";
}

// A value of /proc/<pid>/status, e.g. "Uid" -> "65534\t65534\t65534\t65534".
std::string statusField(pid_t pid, const std::string& field) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":\t", 0) == 0)
            return line.substr(field.size() + 2);
    return "";
}

// Whether the process runs the program at path: the same file, compared by device and inode.
// Its name would not do: the helper runs in a mount namespace of its own, and where the tests
// run in a chroot, the kernel names a file of another namespace from that namespace's root,
// not from the chroot's.
bool runs(pid_t pid, const char* path) {
    struct stat running {
    }, program{};
    return stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &running) == 0 &&
           stat(path, &program) == 0 && running.st_dev == program.st_dev &&
           running.st_ino == program.st_ino;
}

// Whether /proc/locks lists process `pid` waiting for a lock.
bool blockedOnLock(pid_t pid) {
    std::istringstream locks(readFile("/proc/locks"));
    std::string line;
    while (std::getline(locks, line)) {
        auto arrow = line.find("->");
        if (arrow == std::string::npos)
            continue;
        std::istringstream fields(line.substr(arrow + 2));
        std::string kind, advisory, mode;
        long owner = 0;
        if (fields >> kind >> advisory >> mode >> owner && owner == pid)
            return true;
    }
    return false;
}

// The children of `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0)
            continue;
        std::string stat = readFile(entry.path().string() + "/stat");
        auto close = stat.rfind(')');
        char state = 0;
        int ppid = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            found.push_back(pid);
    }
    return found;
}

// The set-user-ID root copy of zt-fake-pkexec, in a folder of its own that the person can
// reach but not change, with the emulated disks' description beside it.
class FakePkexec {
  public:
    FakePkexec(const EmulatedDisks& disks, int answer) {
        chmod(dir_.path().c_str(), 0755);
        struct statvfs fs {};
        if (statvfs(dir_.path().c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID)) {
            skip_ = dir_.path() + " is on a file system mounted nosuid";
            return;
        }
        std::filesystem::copy_file(ZT_FAKE_PKEXEC, path());
        if (chown(path().c_str(), 0, 0) != 0 || chmod(path().c_str(), 04755) != 0)
            throw std::runtime_error("cannot make " + path() + " set-user-ID root");
        dir_.write("disks.json", readFile(disks.descriptionFile()));
        if (answer != 0)
            dir_.write("answer", std::to_string(answer) + "\n");
    }

    const std::string& skip() const { return skip_; }
    std::string path() const { return dir_.file("pkexec"); }
    // One line for every start.
    std::vector<std::string> starts() const { return lines(readFile(dir_.file("starts.log"))); }

  private:
    TempDir dir_;
    std::string skip_;
};

struct Finished {
    int status = -1;
    std::string err, transcript;
};

// The utility's test build run headless by `person`, in a folder of the person's own, with
// the fake as its pkexec, no display or terminal, and `extra` ("NAME=value") in its
// environment. With an empty script the script is a pipe that giveScript() writes: until then
// the utility waits for the person's input.
class PersonRun {
  public:
    PersonRun(uid_t person, gid_t group, const FakePkexec& fake, const std::string& device,
              const std::string& script, const std::vector<std::string>& extra = {})
        : personView_({{{"path", device}, {"noRights", true}}}) {
        if (!zt::test::absentFromRealFileSystem(device))
            throw std::runtime_error(device + " exists on the real file system");
        if (script.empty()) {
            if (mkfifo(dir_.file("script.txt").c_str(), 0600) != 0)
                throw std::runtime_error("cannot make the script's pipe");
        } else {
            dir_.write("script.txt", script);
        }
        if (chown(dir_.path().c_str(), person, group) != 0 ||
            chown(dir_.file("script.txt").c_str(), person, group) != 0)
            throw std::runtime_error("cannot give " + dir_.path() + " to the person");
        std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                        "LANG=C.UTF-8",
                                        "HOME=" + dir_.path(),
                                        "ZANTREL_SCRIPT=" + dir_.file("script.txt"),
                                        "ZANTREL_TRANSCRIPT=" + dir_.file("transcript.txt"),
                                        "ZT_TESTING_PRIVILEGE_PROGRAM=" + fake.path()};
        env.insert(env.end(), extra.begin(), extra.end());
        std::map<std::string, std::string> view = personView_.environment();
        env.push_back("LD_PRELOAD=" + view["LD_PRELOAD"]);
        env.push_back("ZT_EMULATED_DISKS=" + view["ZT_EMULATED_DISKS"]);
        for (const char* name : {"UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        // Under AddressSanitizer the leak check at exit would have to trace the utility, which
        // makes itself undumpable, and the person may not: it is left to the runs as root. (The
        // preload library's own options come first.)
        std::string asan = view.count("ASAN_OPTIONS")    ? view["ASAN_OPTIONS"]
                           : std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS")
                                                         : "";
        env.push_back("ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "detect_leaks=0");
        std::vector<std::string> args = {ZT_TESTING_BINARY, "--device", device};
        std::string err = dir_.file("stderr");
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> envp, argv;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            setsid();  // no controlling terminal: sudo could not ask
            int in = open("/dev/null", O_RDONLY);
            int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
                setresuid(person, person, person) != 0)
                _exit(126);
            execve(ZT_TESTING_BINARY, argv.data(), envp.data());
            _exit(127);
        }
    }

    ~PersonRun() {
        if (script_ >= 0)
            close(script_);
    }
    PersonRun(const PersonRun&) = delete;
    PersonRun& operator=(const PersonRun&) = delete;

    pid_t pid() const { return pid_; }

    // Waits until the utility reads its script from the pipe; false after 30 s.
    bool waitingForInput() {
        return eventually([&] {
            if (script_ < 0)
                script_ = open(dir_.file("script.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return script_ >= 0;  // ENXIO while nobody reads
        });
    }
    // Writes the script into the pipe and ends it.
    void giveScript(const std::string& script) {
        if (script_ >= 0) {
            fcntl(script_, F_SETFL, 0);
            EXPECT_EQ(write(script_, script.data(), script.size()), ssize_t(script.size()));
            close(script_);
            script_ = -1;
        }
    }

    Finished finish() {
        Finished run;
        run.status = zt::test::finishChild(pid_);
        run.err = readFile(dir_.file("stderr"));
        run.transcript = readFile(dir_.file("transcript.txt"));
        return run;
    }

  private:
    zt::test::EmulatedDisks personView_;  // the disk's node as the person sees it
    TempDir dir_;
    pid_t pid_ = -1;
    int script_ = -1;
};

// The helper's capabilities, in every set but the inheritable and ambient ones: CAP_SYS_RAWIO,
// for ATA PASS-THROUGH, alone.
const std::string kRawIoAlone = "0000000000020000";

// The same number four times, as /proc/PID/status gives the real, effective, saved and file
// system ids.
std::string fourTimes(unsigned id) {
    const std::string text = std::to_string(id);
    return text + "\t" + text + "\t" + text + "\t" + text;
}

// The whole unlock: one authorization asked for, naming the disk; while the utility waits,
// first for the helper (held up on the emulated disk's lock), then for the person's input, the
// helper has given up root for its own identity, and the utility is the person; the drive ends
// unlocked, its partition table read again by udisks2 and its file system mounted, both at the
// request of the utility's process, as the person.
TEST(PrivilegedHelper, APersonUnlocksWithOneAuthorizationAndOnlyTheHelperIsRoot) {
    uid_t person = 0;
    gid_t group = 0;
    if (std::string why = whyNot(&person, &group); !why.empty())
        GTEST_SKIP() << why;
    if (!rootIsAMountPoint())
        GTEST_SKIP() << "the root directory is not a mount point (a chroot made of a plain "
                        "folder; bind-mount the folder on itself first): the helper's private, "
                        "empty /dev cannot be made there";
    EmulatedDisks disks({{{"password", "pw"}}});
    FakePkexec fake(disks, 0);
    if (!fake.skip().empty())
        GTEST_SKIP() << fake.skip();
    const std::string described = disks.descriptionFile();
    std::vector<plat::emu::DiskDescription> drives =
        plat::emu::parseDisks(readFile(described), described);
    std::optional<plat::emu::LockedState> held(std::in_place, drives.at(0));

    // udisks2 knows the disk and its partition with a file system, not mounted yet.
    zt::test::PrivateBus bus;
    ASSERT_TRUE(bus.started()) << bus.failure();
    const std::string devices = "/org/freedesktop/UDisks2/block_devices/";
    json objects = zt::test::PrivateBus::diskWithOneFileSystem(disks.path());
    ASSERT_TRUE(bus.startUdisks({{"objects", objects}})) << bus.failure();

    PersonRun run(person, group, fake, disks.path(), "",
                  {"DBUS_SYSTEM_BUS_ADDRESS=" + bus.address()});
    pid_t helper = 0;
    ASSERT_TRUE(eventually([&] {
        for (pid_t child : childrenOf(run.pid()))
            if (runs(child, ZT_HELPER_BINARY) && blockedOnLock(child))
                helper = child;
        return helper != 0;
    })) << "no helper came to the disk; the utility said: "
        << run.finish().err;

    // The utility is the person, with no capability; the helper, started as root, is its own
    // user in the disk group, without supplementary groups, with CAP_SYS_RAWIO alone, and
    // cannot have more back.
    std::string why;
    std::optional<plat::helper::HelperIdentity> identity;
    try {
        identity = plat::helper::helperIdentity(plat::helper::systemAccounts());
    } catch (const std::runtime_error& e) {
        why = e.what();
    }
    ASSERT_TRUE(identity) << why;
    const std::string personIds = fourTimes(person);
    EXPECT_EQ(statusField(run.pid(), "Uid"), personIds);
    EXPECT_EQ(statusField(run.pid(), "CapEff"), "0000000000000000");
    EXPECT_EQ(statusField(helper, "Uid"), fourTimes(identity->uid));
    EXPECT_EQ(statusField(helper, "Gid"), fourTimes(identity->gid));
    EXPECT_EQ(statusField(helper, "Groups").find_first_not_of(' '), std::string::npos)
        << statusField(helper, "Groups");
    for (const char* set : {"CapEff", "CapPrm", "CapBnd"})
        EXPECT_EQ(statusField(helper, set), kRawIoAlone) << set;
    for (const char* set : {"CapInh", "CapAmb"})
        EXPECT_EQ(statusField(helper, set), "0000000000000000") << set;
    EXPECT_EQ(statusField(helper, "NoNewPrivs"), "1");
    EXPECT_EQ(statusField(helper, "Seccomp"), "2");
    // It sees no device node at all: only the emulated disks' made-up paths can be opened.
    EXPECT_NE(std::filesystem::read_symlink("/proc/" + std::to_string(helper) + "/ns/mnt"),
              std::filesystem::read_symlink("/proc/self/ns/mnt"));
    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_empty("/proc/" + std::to_string(helper) + "/root/dev", error))
        << error.message();
    EXPECT_FALSE(error) << error.message();
    // It keeps no environment, not even the test emulation's (whose library read it as it was
    // loaded): the strings it was started with are wiped.
    std::string environ = readFile("/proc/" + std::to_string(helper) + "/environ");
    EXPECT_EQ(environ.find_first_not_of('\0'), std::string::npos) << environ;

    // The helper has read the drive; now the utility waits for the person, as root nowhere but in
    // the helper, which still serves it.
    held.reset();
    ASSERT_TRUE(run.waitingForInput()) << run.finish().err;
    EXPECT_EQ(statusField(run.pid(), "Uid"), personIds);
    EXPECT_EQ(statusField(helper, "Uid"), fourTimes(identity->uid));
    EXPECT_EQ(childrenOf(run.pid()), std::vector<pid_t>{helper});
    EXPECT_EQ(fake.starts().size(), 1u);
    run.giveScript(kUnlock);
    Finished finished = run.finish();
    EXPECT_EQ(finished.status, 0) << finished.err << finished.transcript;
    EXPECT_THAT(finished.err, Not(HasSubstr("could not be started")));
    EXPECT_THAT(finished.transcript, Not(HasSubstr("alert")));
    EXPECT_THAT(finished.transcript, HasSubstr("quit"));
    EXPECT_EQ(fake.starts(),
              std::vector<std::string>{"start uid=" + std::to_string(person) + " euid=0 " +
                                       plat::helper::installedHelperPath() + " " + disks.path()});
    json state = disks.state();
    EXPECT_EQ(state["security"], "unlocked");
    EXPECT_EQ(state["attemptsLeft"], 5);
    EXPECT_EQ(state["rescans"], 0) << "the helper has no right to read a partition table";
    // The partition table read again by udisks2, then one mount, of the partition, both asked
    // for by the utility's process as the person: not by the helper, not as root.
    const std::string caller =
        " uid=" + std::to_string(person) + " pid=" + std::to_string(run.pid());
    EXPECT_EQ(bus.calls(),
              (std::vector<std::string>{"rescan " + devices + "zt0" + caller,
                                        "mount " + devices + "zt0p1" + caller + " options="}))
        << "the helper was " << helper << "; the utility said: " << finished.err;
}

// Authorization refused: nothing is started, the drive is untouched, and the person is told
// why, in the alert and in one line on standard error.
struct RefusalCase {
    const char* name;
    int answer;  // the fake's exit status, as pkexec's
    std::string why;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedAuthorization : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedAuthorization, TheDriveIsUntouchedAndThePersonIsToldWhy) {
    const RefusalCase& c = GetParam();
    uid_t person = 0;
    gid_t group = 0;
    if (std::string why = whyNot(&person, &group); !why.empty())
        GTEST_SKIP() << why;
    EmulatedDisks disks({{{"password", "pw"}}});
    FakePkexec fake(disks, c.answer);
    if (!fake.skip().empty())
        GTEST_SKIP() << fake.skip();
    PersonRun run(person, group, fake, disks.path(), kUnlock + "alert 1\ncommand \"quit\"\n");
    Finished finished = run.finish();
    EXPECT_EQ(finished.status, 3) << finished.err;
    EXPECT_THAT(finished.err, HasSubstr("zantrel-unlock: the helper that sends ATA commands with "
                                        "root rights could not be started (" +
                                        c.why + ")"));
    EXPECT_THAT(finished.transcript,
                HasSubstr(zt::test::alertLine(zt::test::en("HelperNotStartedError"),
                                              zt::test::en("HelperNotStartedErrorDesc"))));
    EXPECT_EQ(fake.starts().size(), 1u);
    EXPECT_EQ(disks.state()["history"], json::array());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedAuthorization,
    testing::Values(
        RefusalCase{"Dismissed", 126, "the authentication was dismissed (pkexec exit status 126)"},
        RefusalCase{"NotAuthorized", 127,
                    "the authorization was refused, or pkexec could not run the helper (pkexec "
                    "exit status 127)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
