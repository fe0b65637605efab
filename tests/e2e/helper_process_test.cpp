// The utility with its driver in the helper process (ZANTREL_HELPER naming the helper, started
// directly, without root rights) against emulated drives: the same flows give the same
// transcript, standard output, exit status and drive state as with the driver in-process; a
// helper that dies in the middle of a call makes the call fail, never pass for done; a helper
// that cannot be started leaves the drives listed, answering kZTReturnHelperNotStarted; one
// stopped by its system call filter is named on standard error; the helper serves only the
// process that started it, and only the disks it was started for; from inside its walls a
// helper taken over can neither write another file nor reach another device. Every drive is a
// made-up path served by the preload library.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "helper/protocol.h"
#include "support/emulated_disk.h"
#include "support/private_bus.h"
#include "support/run_utility.h"

namespace {

using nlohmann::json;
using testing::EndsWith;
using testing::HasSubstr;
using zt::test::EmulatedDisks;
using zt::test::eventually;
using zt::test::readFile;
using zt::test::TempDir;

struct Finished {
    int status = -1;
    std::string out, err, transcript;
};

// A run of the utility on the emulated disks, headless, started in the background.
class UtilityRun {
  public:
    UtilityRun(const EmulatedDisks& disks, const std::string& helper, const std::string& script,
               std::vector<std::string> args, std::map<std::string, std::string> extra = {}) {
        for (std::size_t i = 0; i < 8; ++i) {
            try {
                if (!zt::test::absentFromRealFileSystem(disks.path(i)))
                    throw std::runtime_error(disks.path(i) + " exists on the real file system");
            } catch (const std::out_of_range&) {
                break;
            }
        }
        dir_.write("script.txt", script);
        std::map<std::string, std::string> env = disks.environment();
        for (const char* name :
             {"PATH", "HOME", "TMPDIR", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.emplace(name, value);
        env["LANG"] = "C.UTF-8";
        env["ZANTREL_SCRIPT"] = dir_.file("script.txt");
        env["ZANTREL_TRANSCRIPT"] = dir_.file("transcript.txt");
        env["ZANTREL_HELPER"] = helper;
        for (const auto& [name, value] : extra) env[name] = value;
        std::vector<std::string> envText;
        for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
        std::vector<std::string> argText = {ZT_BINARY};
        for (auto& a : args) {
            if (auto at = a.find("$DIR"); at != std::string::npos)
                a.replace(at, 4, dir_.path());
            argText.push_back(a);
        }
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> envp, argv;
            for (auto& e : envText) envp.push_back(e.data());
            envp.push_back(nullptr);
            for (auto& a : argText) argv.push_back(a.data());
            argv.push_back(nullptr);
            int in = open("/dev/null", O_RDONLY);
            int out = open(dir_.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execve(ZT_BINARY, argv.data(), envp.data());
            _exit(127);
        }
    }

    const TempDir& dir() const { return dir_; }
    pid_t pid() const { return pid_; }

    // The utility's children (the helper, or the relay).
    std::vector<pid_t> children() const {
        std::vector<pid_t> found;
        DIR* proc = opendir("/proc");
        while (dirent* entry = proc ? readdir(proc) : nullptr) {
            pid_t candidate = std::atoi(entry->d_name);
            if (candidate <= 0)
                continue;
            std::string stat = readFile("/proc/" + std::to_string(candidate) + "/stat");
            auto close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
                parent == pid_)
                found.push_back(candidate);
        }
        if (proc)
            closedir(proc);
        return found;
    }

    // Waits for the end (killing the utility after a minute, which fails the test).
    Finished finish() {
        Finished run;
        run.status = zt::test::finishChild(pid_);
        run.out = readFile(dir_.file("stdout"));
        run.err = readFile(dir_.file("stderr"));
        run.transcript = readFile(dir_.file("transcript.txt"));
        return run;
    }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
};

void writeMaster(const TempDir& dir, const std::string& text) {
    dir.write("master", text);
    chmod(dir.file("master").c_str(), 0600);
}

// ---- The same flows in-process and through the helper ------------------------------------------

struct FlowCase {
    const char* name;
    json disk;
    std::string script;
    std::string master;  // written to $DIR/master and named on the command line when set
    int status;
    json state;       // fields of the drive's state afterwards
    int rescans = 0;  // BLKRRPART in-process (through the helper: none, udisks2 is asked)
};

// What reached the drive, less the in-process driver's own rescans.
json withoutRescans(const json& history) {
    json kept = json::array();
    for (const auto& entry : history)
        if (entry != "blkrrpart")
            kept.push_back(entry);
    return kept;
}

void PrintTo(const FlowCase& c, std::ostream* os) {
    *os << c.name;
}

class SameThroughTheHelper : public testing::TestWithParam<FlowCase> {};

TEST_P(SameThroughTheHelper, TranscriptStatusAndDrive) {
    const FlowCase& c = GetParam();
    auto run = [&](const std::string& helper) {
        EmulatedDisks disks({c.disk});
        TempDir masterDir;
        std::vector<std::string> args = {"--device", disks.path()};
        if (!c.master.empty()) {
            writeMaster(masterDir, c.master);
            args.insert(args.end(), {"--master-password-file", masterDir.file("master")});
        }
        UtilityRun utility(disks, helper, c.script, args);
        Finished finished = utility.finish();
        return std::make_pair(finished, disks.state());
    };
    auto [inProcess, inProcessState] = run("in-process");
    auto [remote, remoteState] = run(ZT_HELPER_BINARY);
    EXPECT_EQ(inProcess.status, c.status) << inProcess.err;
    EXPECT_EQ(remote.status, inProcess.status) << remote.err;
    EXPECT_EQ(remote.transcript, inProcess.transcript);
    EXPECT_EQ(remote.out, inProcess.out);
    EXPECT_EQ(remote.err, inProcess.err);
    for (const auto& [field, value] : c.state.items()) {
        EXPECT_EQ(inProcessState[field], value) << field;
        EXPECT_EQ(remoteState[field], value) << field;
    }
    // The helper has no right to read a partition table: behind it, udisks2 is asked (here
    // there is none).
    EXPECT_EQ(inProcessState["rescans"], c.rescans);
    EXPECT_EQ(remoteState["rescans"], 0);
    EXPECT_EQ(remoteState["history"], withoutRescans(inProcessState["history"]));
}

const std::string kUnlock = "text 128 \"pw\"\ncommand \"ok  \"\n";
const std::string kWrongUnlock = "text 128 \"no\"\ncommand \"ok  \"\nalert 1\ncommand \"quit\"\n";
const std::string kErase = "command \"fgot\"\nalert 1\nalert 1\n";
// The Set Password window: the new password in both fields (the level box after it, when
// ticked), then Set Password, its alert, and Quit.
const std::string kSetPassword = "command \"setp\"\ntext 401 \"n3w pass\"\ntext 402 \"n3w pass\"\n";
const std::string kSetAndQuit = "command \"spwd\"\nalert 1\ncommand \"quit\"\n";

INSTANTIATE_TEST_SUITE_P(
    Flows, SameThroughTheHelper,
    testing::Values(FlowCase{"RightPasswordUnlocks",
                             {{"password", "pw"}},
                             kUnlock,
                             "",
                             0,
                             {{"security", "unlocked"}, {"attemptsLeft", 5}},
                             1},
                    FlowCase{"RightPasswordUnlocksAndRemovesIt",
                             {{"password", "pw"}},
                             "text 128 \"pw\"\nvalue 129 1\ncommand \"ok  \"\n",
                             "",
                             0,
                             {{"security", "disabled"}, {"passwordSet", false}},
                             1},
                    // the level crosses to the helper and the drive
                    FlowCase{
                        "SetsAPasswordAtLevelMaximum",
                        json::object(),
                        kSetPassword + "value 403 1\n" + kSetAndQuit,
                        "",
                        0,
                        {{"security", "unlocked"}, {"level", "maximum"}, {"passwordSet", true}}},
                    FlowCase{"ChangesThePasswordOfAnUnlockedDrive",
                             {{"password", "pw"}, {"security", "unlocked"}},
                             kSetPassword + kSetAndQuit,
                             "",
                             0,
                             {{"security", "unlocked"}, {"level", "high"}, {"passwordSet", true}}},
                    // the identifier crosses to the helper and the drive
                    FlowCase{"TheMasterPasswordUnlocks",
                             {{"password", "pw"}, {"masterPassword", "m"}},
                             "command \"mulk\"\ntext 301 \"m\"\ncommand \"mstr\"\n",
                             "",
                             0,
                             {{"security", "unlocked"}, {"attemptsLeft", 5}, {"passwordSet", true}},
                             1},
                    FlowCase{"AWrongMasterPasswordSpendsOneAttempt",
                             {{"password", "pw"}, {"masterPassword", "m"}},
                             "command \"mulk\"\ntext 301 \"pw\"\ncommand \"mstr\"\nalert "
                             "1\ncommand \"quit\"\n",
                             "",
                             3,
                             {{"security", "locked"}, {"attemptsLeft", 4}}},
                    // the master password of the file, held by the helper, sent at once
                    FlowCase{"TheMasterPasswordFileUnlocks",
                             {{"password", "pw"}, {"masterPassword", "m"}},
                             "command \"mulk\"\n",
                             "m",
                             0,
                             {{"security", "unlocked"}, {"attemptsLeft", 5}, {"passwordSet", true}},
                             1},
                    FlowCase{"AWrongMasterPasswordFileSpendsOneAttempt",
                             {{"password", "pw"}, {"masterPassword", "m"}},
                             "command \"mulk\"\nalert 1\ncommand \"quit\"\n",
                             "pw",
                             3,
                             {{"security", "locked"}, {"attemptsLeft", 4}}},
                    FlowCase{"WrongPasswordSpendsOneAttempt",
                             {{"password", "pw"}},
                             kWrongUnlock,
                             "",
                             3,
                             {{"security", "locked"}, {"attemptsLeft", 4}}},
                    // told as the window opens, and again at the unlock
                    FlowCase{"FrozenDriveIsRefused",
                             {{"password", "pw"}, {"security", "frozen"}},
                             "alert 1\n" + kWrongUnlock,
                             "",
                             3,
                             {{"security", "frozen"}}},
                    FlowCase{"EraseWithTheMasterPassword",
                             {{"password", "pw"},
                              {"masterPassword", "m"},
                              {"eraseSeconds", 0.2},
                              {"eraseTimeWord", 1}},
                             kErase,
                             "m",
                             0,
                             {{"erased", true}, {"eraseEnhanced", false}, {"security", "disabled"}},
                             1},
                    // the enhanced erase's mode crosses to the helper and reaches the drive
                    FlowCase{"EnhancedEraseWithTheMasterPassword",
                             {{"password", "pw"},
                              {"masterPassword", "m"},
                              {"eraseSeconds", 0.2},
                              {"eraseTimeWord", 1},
                              {"enhancedErase", true},
                              {"enhancedEraseTimeWord", 2}},
                             "command \"fgot\"\nalert 3\nalert 1\n",
                             "m",
                             0,
                             {{"erased", true}, {"eraseEnhanced", true}, {"security", "disabled"}},
                             1},
                    // typed in its window, it crosses to the helper
                    FlowCase{"EraseWithATypedMasterPassword",
                             {{"password", "pw"},
                              {"masterPassword", "m"},
                              {"eraseSeconds", 0.2},
                              {"eraseTimeWord", 1}},
                             "command \"fgot\"\ntext 301 \"m\"\ncommand "
                             "\"mstr\"\nalert 1\nalert 1\n",
                             "",
                             0,
                             {{"erased", true}, {"security", "disabled"}},
                             1},
                    FlowCase{"EraseWithoutTheMasterPassword",
                             {{"password", "pw"}, {"masterPassword", "m"}},
                             "command \"fgot\"\ncommand \"not!\"\ncommand "
                             "\"quit\"\n",
                             "",
                             0,
                             {{"erased", false}, {"security", "locked"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The mount after an unlock, in-process and through the helper ----------------------------

struct MountCase {
    const char* name;
    bool mountFails;  // udisks2 refuses the file system's mount
    int status;
    std::string alert;  // in the transcript; empty: none at all
    std::string line;   // the last line on standard error, after the front-end has ended
};

void PrintTo(const MountCase& c, std::ostream* os) {
    *os << c.name;
}

class MountedByTheUtility : public testing::TestWithParam<MountCase> {};

// udisks2 (the stand-in, on a private system bus) is asked to mount the unlocked drive's file
// system by the utility's own process, whether the driver runs in it or in the helper; behind
// the helper, which may not read a partition table, udisks2 is asked by the utility to read it
// first. A mount that fails is told the same way in both. The run ends with the drive's line:
// its name from IDENTIFY DEVICE and where udisks2 answered that it mounted the file system.
TEST_P(MountedByTheUtility, UdisksIsAskedByTheUtilityItself) {
    const MountCase& c = GetParam();
    const std::string devices = "/org/freedesktop/UDisks2/block_devices/";
    auto run = [&](const std::string& helper) {
        const bool inProcess = helper == "in-process";
        EmulatedDisks disks({{{"password", "pw"}, {"model", "SATEMU DISK"}, {"serial", "SE0001"}}});
        zt::test::PrivateBus bus;
        EXPECT_TRUE(bus.started()) << bus.failure();
        json objects = zt::test::PrivateBus::diskWithOneFileSystem(disks.path());
        json fail = c.mountFails ? json::array({devices + "zt0p1"}) : json::array();
        EXPECT_TRUE(bus.startUdisks({{"objects", objects}, {"failMount", fail}})) << bus.failure();
        UtilityRun utility(
            disks, helper, kUnlock + (c.alert.empty() ? "" : "alert 1\ncommand \"quit\"\n"),
            {"--device", disks.path()}, {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
        const std::string caller =
            " uid=" + std::to_string(geteuid()) + " pid=" + std::to_string(utility.pid());
        std::vector<std::string> expected = {"mount " + devices + "zt0p1" + caller + " options="};
        if (!inProcess)
            expected.insert(expected.begin(), "rescan " + devices + "zt0" + caller);
        Finished finished = utility.finish();
        EXPECT_EQ(bus.calls(), expected) << helper;
        EXPECT_EQ(disks.state()["rescans"], inProcess ? 1 : 0) << helper;
        EXPECT_EQ(disks.state()["security"], "unlocked") << helper;
        return finished;
    };
    Finished inProcess = run("in-process");
    Finished remote = run(ZT_HELPER_BINARY);
    EXPECT_EQ(inProcess.status, c.status) << inProcess.err;
    EXPECT_EQ(remote.status, inProcess.status) << remote.err;
    EXPECT_EQ(remote.transcript, inProcess.transcript);
    EXPECT_EQ(remote.out, inProcess.out);
    EXPECT_EQ(remote.err, inProcess.err);
    if (c.alert.empty()) {
        EXPECT_EQ(inProcess.transcript.find("alert"), std::string::npos) << inProcess.transcript;
        EXPECT_EQ(inProcess.err, c.line + "\n");
    } else {
        EXPECT_THAT(inProcess.transcript, HasSubstr(c.alert));
        EXPECT_THAT(inProcess.err, HasSubstr("could not be mounted"));
        EXPECT_THAT(inProcess.err, EndsWith("\n" + c.line + "\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MountedByTheUtility,
    testing::Values(MountCase{"TheFileSystemIsMounted", false, 0, "",
                              "SATEMU DISK (SE0001) unlocked; mounted at /media/stand-in/zt0p1"},
                    MountCase{"AFailedMountIsToldAsInProcess", true, 3,
                              "alert \"The drive is unlocked but could not be mounted.\"",
                              "SATEMU DISK (SE0001) unlocked; not mounted"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- udisks2 learning of the partition late -----------------------------------------------

struct LateCase {
    const char* name;
    json stages;  // what udisks2 learns after the rescan
    int status;
    std::string alert;      // empty: none at all
    std::string complaint;  // the line on standard error; empty: nothing
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.name;
}

class LateUdisks : public testing::TestWithParam<LateCase> {};

// Through the helper, as a person's run is: udisks2 knows the locked disk without anything on
// it, reads the table again when the utility asks, shows the table first and the partition
// in it later, the way a real udisks2 learns of it from udev. The utility waits for it and
// mounts it; one that never comes is told, never taken for a success.
TEST_P(LateUdisks, ThePartitionIsWaitedForOrTheFailureTold) {
    const LateCase& c = GetParam();
    const std::string devices = "/org/freedesktop/UDisks2/block_devices/";
    EmulatedDisks disks({{{"password", "pw"}}});
    zt::test::PrivateBus bus;
    ASSERT_TRUE(bus.started()) << bus.failure();
    json objects = {{devices + "zt0", {{"Block", {{"Device", disks.path()}}}}}};
    ASSERT_TRUE(bus.startUdisks({{"objects", objects}, {"stages", c.stages}})) << bus.failure();
    UtilityRun utility(disks, ZT_HELPER_BINARY,
                       kUnlock + (c.alert.empty() ? "" : "alert 1\ncommand \"quit\"\n"),
                       {"--device", disks.path()}, {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
    const std::string caller =
        " uid=" + std::to_string(geteuid()) + " pid=" + std::to_string(utility.pid());
    Finished run = utility.finish();
    EXPECT_EQ(run.status, c.status) << run.err;
    std::vector<std::string> expected = {"rescan " + devices + "zt0" + caller};
    if (c.status == 0)
        expected.push_back("mount " + devices + "zt0p1" + caller + " options=");
    EXPECT_EQ(bus.calls(), expected);
    // The complaint, then the drive's line once the run has ended.
    const std::string line = std::string("ZANTREL EMULATED DISK (ZT0000000001) unlocked; ") +
                             (c.status == 0 ? "mounted at /media/stand-in/zt0p1" : "not mounted");
    EXPECT_EQ(
        run.err,
        (c.complaint.empty() ? "" : "zantrel-unlock: " + disks.path() + ": " + c.complaint + "\n") +
            line + "\n");
    if (c.alert.empty())
        EXPECT_EQ(run.transcript.find("alert"), std::string::npos) << run.transcript;
    else
        EXPECT_THAT(run.transcript, HasSubstr(c.alert));
    EXPECT_EQ(disks.state()["security"], "unlocked");
}

json tableOf(json partitions) {
    return {{"/org/freedesktop/UDisks2/block_devices/zt0",
             {{"PartitionTable", {{"Partitions", std::move(partitions)}}}}}};
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateUdisks,
    testing::Values(
        LateCase{"ThePartitionComesAfterTheTable",
                 {{{"delay", 0.5}, {"objects", tableOf(json::array())}},
                  {{"delay", 1.5},
                   {"objects",
                    {{"/org/freedesktop/UDisks2/block_devices/zt0",
                      {{"PartitionTable",
                        {{"Partitions", {"/org/freedesktop/UDisks2/block_devices/zt0p1"}}}}}},
                     {"/org/freedesktop/UDisks2/block_devices/zt0p1",
                      {{"Block", {{"Device", "/dev/zt-emulated/disk0p1"}}},
                       {"Partition", {{"Table", "/org/freedesktop/UDisks2/block_devices/zt0"}}},
                       {"Filesystem", json::object()}}}}}}},
                 0,
                 "",
                 ""},
        LateCase{"ThePartitionNeverComes",
                 {{{"delay", 0.5}, {"objects", tableOf(json::array())}}},
                 3,
                 "alert \"The drive is unlocked but could not be mounted.\"",
                 "udisks2 showed its partition table but no partition in it within 15 s, so "
                 "nothing is mounted"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A --device that is no disk
// ------------------------------------------------------------------

// A regular file named as the drive is never opened, in-process as through the helper (an
// inotify watch on it sees no open): the run is refused at start, saying it is no disk, the
// same way in both, and the file keeps its bytes.
TEST(NoDisk, ARegularFileIsRefusedInProcessAndThroughTheHelper) {
    auto run = [](const std::string& helper) {
        EmulatedDisks disks({{{"password", "pw"}}});
        TempDir dir;
        chmod(dir.path().c_str(), 0755);  // a helper that gave up root may look at the file too
        dir.write("not-a-disk", "file contents");
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(watch, 0);
        EXPECT_GE(inotify_add_watch(watch, dir.file("not-a-disk").c_str(), IN_OPEN), 0);
        UtilityRun utility(disks, helper, kUnlock + "alert 1\ncommand \"quit\"\n",
                           {"--device", dir.file("not-a-disk")});
        Finished finished = utility.finish();
        alignas(inotify_event) char events[4096];
        errno = 0;
        EXPECT_EQ(read(watch, events, sizeof events), -1) << helper << ": the file was opened";
        EXPECT_EQ(errno, EAGAIN);
        close(watch);
        EXPECT_EQ(readFile(dir.file("not-a-disk")), "file contents") << helper;
        EXPECT_EQ(disks.state()["history"], json::array()) << helper;
        return finished;
    };
    Finished inProcess = run("in-process");
    Finished remote = run(ZT_HELPER_BINARY);
    EXPECT_EQ(inProcess.status, 2) << inProcess.err;
    EXPECT_THAT(inProcess.err, HasSubstr("not-a-disk is not a disk"));
    EXPECT_EQ(remote.status, inProcess.status) << remote.err;
    EXPECT_EQ(remote.transcript, inProcess.transcript);
    EXPECT_EQ(remote.out, inProcess.out);
    EXPECT_THAT(remote.err, HasSubstr("not-a-disk is not a disk"));
}

// ---- A helper that dies in the middle of a call ---------------------------------------------

// The erase unit under way on the drive (which never ends by itself), the helper is killed: the
// erase is reported failed, never finished, and the drive is left erasing.
TEST(HelperDies, DuringTheEraseTheEraseFails) {
    EmulatedDisks disks({{{"password", "pw"},
                          {"masterPassword", "m"},
                          {"eraseSeconds", -1},
                          {"eraseTimeWord", 1}}});
    TempDir masterDir;
    writeMaster(masterDir, "m");
    UtilityRun utility(
        disks, ZT_HELPER_BINARY, kErase + "alert 1\ncommand \"quit\"\n",
        {"--device", disks.path(), "--master-password-file", masterDir.file("master")});
    ASSERT_TRUE(eventually([&] { return disks.state()["erasing"] == true; }));
    std::vector<pid_t> helpers = utility.children();
    ASSERT_EQ(helpers.size(), 1u);
    // While it serves, the helper cannot gain privileges, runs under its system call filter and
    // holds no capability but raw I/O, which ATA PASS-THROUGH needs: it never talks to the
    // system bus nor reads a partition table, so it may not take on another user's identity
    // or administer the system either.
    std::string status = readFile("/proc/" + std::to_string(helpers[0]) + "/status");
    EXPECT_THAT(status, HasSubstr("\nNoNewPrivs:\t1\n"));
    EXPECT_THAT(status, HasSubstr("\nSeccomp:\t2\n"));  // the system call filter is in force
    const unsigned long long allowed = 1ull << 17;      // SYS_RAWIO
    for (const char* set : {"\nCapEff:\t", "\nCapPrm:\t"}) {
        auto at = status.find(set);
        ASSERT_NE(at, std::string::npos) << status;
        unsigned long long caps =
            std::stoull(status.substr(at + std::strlen(set), 16), nullptr, 16);
        EXPECT_EQ(caps & ~allowed, 0u) << set + 1 << std::hex << caps;
    }
    kill(helpers[0], SIGKILL);
    Finished run = utility.finish();
    EXPECT_EQ(run.status, 4) << run.err;
    // The drive no longer answers through the helper: that alert, not a password's.
    EXPECT_THAT(run.transcript, HasSubstr("alert \"The drive did not answer.\""));
    EXPECT_EQ(run.transcript.find("has been erased"), std::string::npos) << run.transcript;
    EXPECT_EQ(disks.state()["erased"], false);
    // Killed, not stopped by its filter: standard error does not blame the filter.
    EXPECT_EQ(run.err.find("system call filter"), std::string::npos) << run.err;
}

struct DeathCase {
    const char* name;
    int selector;  // the call the helper dies in
    std::string script;
    int status;
    std::string alert;
};

void PrintTo(const DeathCase& c, std::ostream* os) {
    *os << c.name;
}

class HelperDiesInACall : public testing::TestWithParam<DeathCase> {};

// The relay holds the call up in the helper and kills it there: the call fails, the person
// sees the alert, and the drive never got the command.
TEST_P(HelperDiesInACall, TheCallFailsAndThePersonIsTold) {
    const DeathCase& c = GetParam();
    EmulatedDisks disks({{{"password", "pw"}}});
    disks.state();  // the state file exists before the relay locks it
    UtilityRun utility(disks, ZT_HELPER_RELAY, c.script, {"--device", disks.path()},
                       {{"ZT_RELAY_HELPER", ZT_HELPER_BINARY},
                        {"ZT_RELAY_KILL_SELECTOR", std::to_string(c.selector)},
                        {"ZT_RELAY_LOCK", disks.stateFile() + ".lock"}});
    Finished run = utility.finish();
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_THAT(run.err,
                HasSubstr("killing the helper in call " + std::to_string(c.selector) + "\n"));
    EXPECT_THAT(run.transcript, HasSubstr(c.alert));
    json state = disks.state();
    EXPECT_EQ(state["security"], "locked");
    EXPECT_EQ(state["attemptsLeft"], 5);
}

INSTANTIATE_TEST_SUITE_P(Calls, HelperDiesInACall,
                         testing::Values(DeathCase{"InTheUnlock", 1,
                                                   kUnlock + "alert 1\ncommand \"quit\"\n", 3,
                                                   "beep\nalert \"The drive did not answer.\""},
                                         DeathCase{"InTheStatusQueryBeforeTheUnlock", 4,
                                                   kUnlock + "alert 1\ncommand \"quit\"\n", 3,
                                                   "beep\nalert \"The drive did not answer.\""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A helper stopped by its system call filter --------------------------------------------

// The helper built for tests with a hook makes a forbidden system call in the unlock: the filter
// ends it with SIGSYS, the utility says so in one line on standard error, the unlock fails as
// for any helper that dies (the alert, exit status 3), and the drive never got the command.
TEST(HelperStoppedByItsFilter, TheUnlockFailsAndStandardErrorSaysWhy) {
    EmulatedDisks disks({{{"password", "pw"}}});
    UtilityRun utility(disks, ZT_HELPER_TRAP, kUnlock + "alert 1\ncommand \"quit\"\n",
                       {"--device", disks.path()});
    Finished run = utility.finish();
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.err,
              "zantrel-unlock: the helper was stopped by its system call filter (it made a system "
              "call it is not allowed); the drives cannot be used\n");
    EXPECT_THAT(run.transcript, HasSubstr("beep\nalert \"The drive did not answer.\""));
    json state = disks.state();
    EXPECT_EQ(state["security"], "locked");
    EXPECT_EQ(state["attemptsLeft"], 5);
}

// ---- Only the process that started it ---------------------------------------------------------

enum class Starter {
    Parent,              // the process that made the socket pair starts the helper
    ParentOfTheParent,   // ... through a child of its own, which starts the helper
    ParentOfSudo,        // ... through a child named sudo (as sudo stays between them)
    PipeOnStandardInput  // the parent starts it with a pipe, not a socket, on standard input
};

struct PeerCase {
    const char* name;
    Starter starter;
    std::map<std::string, std::string> env;  // besides the emulated disks'
    bool served;
};

void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.name;
}

class HelperPeer : public testing::TestWithParam<PeerCase> {};

// The helper started by hand on one end of a socket pair this test made: it answers the hello,
// or refuses before reading anything, with a line on standard error and status 1.
TEST_P(HelperPeer, ServesOnlyTheProcessThatStartedIt) {
    const PeerCase& c = GetParam();
    EmulatedDisks disks({{{"password", "pw"}}});
    TempDir dir;
    std::map<std::string, std::string> env = disks.environment();
    for (const auto& [name, value] : c.env)
        env[name] = value == "$UID" ? std::to_string(getuid()) : value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ZT_HELPER_BINARY;
    std::string disk = disks.path();
    char* argv[] = {program.data(), disk.data(), nullptr};
    std::string errPath = dir.file("stderr");
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    pid_t child = fork();
    if (child == 0) {
        auto start = [&] {
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (dup2(c.starter == Starter::PipeOnStandardInput ? pipeEnds[0] : ends[1], 0) < 0 ||
                dup2(ends[1], 1) < 0 || dup2(err, 2) < 0)
                _exit(126);
            execve(argv[0], argv, envp.data());
            _exit(127);
        };
        if (c.starter == Starter::Parent || c.starter == Starter::PipeOnStandardInput)
            start();
        if (c.starter == Starter::ParentOfSudo)
            prctl(PR_SET_NAME, "sudo", 0, 0, 0);
        pid_t helper = fork();
        if (helper == 0)
            start();
        int status = 0;
        waitpid(helper, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    close(ends[1]);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    auto hello = plat::helper::encodeHello(1, nullptr, {disks.path()});
    plat::helper::writeFrame(ends[0], hello.data(), hello.size());
    std::vector<std::uint8_t> body;
    plat::helper::ReadResult read =
        plat::helper::readFrame(ends[0], plat::helper::kMaxAnswerBody, body);
    if (c.served) {
        ASSERT_EQ(read, plat::helper::ReadResult::Frame);
        plat::helper::Answer answer;
        ASSERT_TRUE(plat::helper::decodeAnswer(body.data(), body.size(), answer));
        EXPECT_EQ(answer.type, 0x81);
        EXPECT_EQ(answer.code, kIOReturnSuccess);
    } else {
        // It ended without reading the hello: the stream ends, or breaks on the unread bytes.
        EXPECT_NE(read, plat::helper::ReadResult::Frame);
    }
    shutdown(ends[0], SHUT_WR);
    int status = 0;
    waitpid(child, &status, 0);
    close(ends[0]);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    std::string err = readFile(errPath);
    if (c.served) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 1) << err;
        EXPECT_THAT(err, testing::StartsWith("zantrel-unlock-helper: refused: "));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(disks.state()["history"], json::array()) << "a refused client reached the drive";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starters, HelperPeer,
    testing::Values(
        PeerCase{"StartedByTheProcessThatMadeTheSocket", Starter::Parent, {}, true},
        PeerCase{"SocketMadeByAnotherProcessThanItsParent", Starter::ParentOfTheParent, {}, false},
        PeerCase{"ThroughAProcessThatIsNotSudo",
                 Starter::ParentOfTheParent,
                 {{"SUDO_UID", "$UID"}},
                 false},
        PeerCase{"ThroughSudo", Starter::ParentOfSudo, {{"SUDO_UID", "$UID"}}, true},
        PeerCase{"ThroughSudoForAnotherUser", Starter::ParentOfSudo, {{"SUDO_UID", "4242"}}, false},
        PeerCase{"SudoNamedButNotStartedThroughIt", Starter::ParentOfSudo, {}, false},
        PeerCase{"PkexecForThisUser", Starter::Parent, {{"PKEXEC_UID", "$UID"}}, true},
        PeerCase{"PkexecForAnotherUser", Starter::Parent, {{"PKEXEC_UID", "4242"}}, false},
        PeerCase{"PkexecUidThatIsNoNumber", Starter::Parent, {{"PKEXEC_UID", "root"}}, false},
        PeerCase{"PipeOnStandardInput", Starter::PipeOnStandardInput, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Only the disks it was started for --------------------------------------------------------

// The helper, started by this test on one end of a socket pair with `args` and the emulated
// disks' environment plus `extra`, its standard error to `errPath`; the other end.
int startHelper(const std::string& program, const std::vector<std::string>& args,
                const EmulatedDisks& disks, const std::map<std::string, std::string>& extra,
                const std::string& errPath, pid_t* pid) {
    std::map<std::string, std::string> env = disks.environment();
    env.insert(extra.begin(), extra.end());
    std::vector<std::string> envText, argText = {program};
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    argText.insert(argText.end(), args.begin(), args.end());
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    *pid = fork();
    if (*pid == 0) {
        std::vector<char*> envp, argv;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : argText) argv.push_back(a.data());
        argv.push_back(nullptr);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (dup2(ends[1], 0) < 0 || dup2(ends[1], 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(ends[1]);
    return ends[0];
}

// The answer to one request frame, or a type of 0 when none came.
plat::helper::Answer exchange(int fd, const std::uint8_t* frame, std::size_t size) {
    plat::helper::Answer answer;
    std::vector<std::uint8_t> body;
    if (!plat::helper::writeFrame(fd, frame, size) ||
        plat::helper::readFrame(fd, plat::helper::kMaxAnswerBody, body) !=
            plat::helper::ReadResult::Frame ||
        !plat::helper::decodeAnswer(body.data(), body.size(), answer))
        answer.type = 0;
    return answer;
}

struct ServedCase {
    const char* name;
    std::vector<std::size_t> started;  // the disks on its command line
    std::vector<std::size_t> named;    // the disks the hello names (none: discovery)
    kern_return_t hello;
    std::vector<std::size_t> listed;  // the drives it then serves
};

void PrintTo(const ServedCase& c, std::ostream* os) {
    *os << c.name;
}

class HelperDisks : public testing::TestWithParam<ServedCase> {};

// The helper serves only the disks on its command line (those the person saw in the prompt): a
// hello naming another is refused, with a line on standard error, before any disk is touched;
// a hello naming none serves those of its disks that use the security feature set.
TEST_P(HelperDisks, OnlyThoseItWasStartedFor) {
    const ServedCase& c = GetParam();
    EmulatedDisks disks({{{"password", "pw"}}, {{"password", "pw"}}, {{"security", "disabled"}}});
    TempDir dir;
    std::vector<std::string> started, named;
    for (auto i : c.started) started.push_back(disks.path(i));
    for (auto i : c.named) named.push_back(disks.path(i));
    pid_t pid = 0;
    int fd = startHelper(ZT_HELPER_BINARY, started, disks, {}, dir.file("stderr"), &pid);
    ASSERT_GE(fd, 0);
    auto hello = plat::helper::encodeHello(1, nullptr, named);
    plat::helper::Answer answer = exchange(fd, hello.data(), hello.size());
    EXPECT_EQ(answer.type, 0x81);
    EXPECT_EQ(answer.code, c.hello);
    std::vector<std::string> listed;
    if (c.hello == kIOReturnSuccess) {
        auto list = plat::helper::encodeListDrives(2);
        answer = exchange(fd, list.data(), list.size());
        for (const auto& drive : answer.drives) listed.push_back(drive.name);
    }
    shutdown(fd, SHUT_WR);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
    std::vector<std::string> expected;
    for (auto i : c.listed) expected.push_back(disks.path(i));
    EXPECT_EQ(listed, expected);
    const std::string err = readFile(dir.file("stderr"));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (c.hello == kIOReturnSuccess) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 1) << err;
        EXPECT_EQ(err, "zantrel-unlock-helper: refused: the client asks for " +
                           disks.path(c.named.back()) + ", which the helper was not started for\n");
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(disks.state(i)["history"], json::array()) << "disk " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hellos, HelperDisks,
    testing::Values(ServedCase{"TheDiskItWasStartedFor", {0, 1}, {1}, kIOReturnSuccess, {1}},
                    ServedCase{"ADiskItWasNotStartedFor", {0}, {0, 1}, kIOReturnNotPermitted, {}},
                    ServedCase{
                        "NoneNamedServesItsDisksWithAPassword", {0, 2}, {}, kIOReturnSuccess, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The helper's walls -------------------------------------------------------------------------

// Whether this kernel has Landlock.
bool kernelHasLandlock() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U /* the ABI version */) > 0;
}

struct WallCase {
    const char* name;
    const char* attempt;  // as zt-helper-escape names it
    std::string outcome;
    bool landlock;  // the wall is Landlock's: without it in the kernel, nothing to check
};

void PrintTo(const WallCase& c, std::ostream* os) {
    *os << c.name;
}

class HelperWalls : public testing::TestWithParam<WallCase> {};

// The helper built with a hook that, when an unlock comes, tries from inside its walls what
// whoever took it over would try (tests/probe/helper_escape.cpp). Started as root, it has given
// up root for its own identity, so root's files are out of reach; Landlock keeps it from every
// file but its disks' nodes, even one anyone may write; the system call filter lets SG_IO
// through, but no node it was not given can be opened to send it to. The nodes here have the
// null device's numbers: nothing that got through would reach a disk. The unlock goes on.
TEST_P(HelperWalls, WhatATakenOverHelperTriesFails) {
    const WallCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the helper gives up root, and the files are root's";
    if (c.landlock && !kernelHasLandlock())
        GTEST_SKIP() << "this kernel has no Landlock";
    TempDir folder;
    chmod(folder.path().c_str(), 0755);
    folder.write("root-owned", "root's\n");
    folder.write("anyone-may-write", "anyone's\n");
    chmod(folder.file("root-owned").c_str(), 0644);
    chmod(folder.file("anyone-may-write").c_str(), 0666);
    for (const char* node : {"not-given", "given"}) {
        ASSERT_EQ(mknod(folder.file(node).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << node;
        chmod(folder.file(node).c_str(), 0666);
    }
    EmulatedDisks disks({{{"password", "pw"}}});
    TempDir dir;
    pid_t pid = 0;
    int fd = startHelper(ZT_HELPER_ESCAPE, {disks.path(), folder.file("given")}, disks,
                         {{"ZT_ESCAPE_FOLDER", folder.path()}}, dir.file("stderr"), &pid);
    ASSERT_GE(fd, 0);
    auto hello = plat::helper::encodeHello(1, nullptr, {disks.path()});
    EXPECT_EQ(exchange(fd, hello.data(), hello.size()).code, kIOReturnSuccess);
    auto open = plat::helper::encodeOpen(2, 0, 0);
    plat::helper::Answer opened = exchange(fd, open.data(), open.size());
    EXPECT_EQ(opened.code, kIOReturnSuccess);
    plat::sat::PasswordBlock block = {'p', 'w'};
    auto call = plat::helper::encodeUnlock(3, opened.session, block, plat::sat::PasswordKind::User);
    EXPECT_EQ(exchange(fd, call.data(), call.size()).code, kIOReturnSuccess);
    shutdown(fd, SHUT_WR);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_THAT(err, HasSubstr(std::string(c.attempt) + ": " + c.outcome + "\n"));
    EXPECT_EQ(readFile(folder.file("anyone-may-write")), "anyone's\n");
    EXPECT_EQ(disks.state()["security"], "unlocked") << err;
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, HelperWalls,
    testing::Values(
        WallCase{"WriteAnExistingRootOwnedFile", "write-root-owned", "EACCES", false},
        WallCase{"WriteAFileAnyoneMayWrite", "write-anyone-may-write", "EACCES", true},
        WallCase{"ReadTheShadowPasswords", "read-shadow", "EACCES", false},
        WallCase{"SgioADeviceItWasNotGiven", "sgio-not-given", "EACCES", true},
        // The node it serves opens, and SG_IO reaches its driver (which knows no SG_IO).
        WallCase{"SgioTheDeviceItWasGiven", "sgio-given", "sgio ENOTTY", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The drive list through the helper ---------------------------------------------------------

struct ListCase {
    const char* name;
    std::vector<json> disks;  // each named with --device, in order
    int status;
    std::vector<json> security;  // each drive's, as listed; null: could not be read
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class ListThroughTheHelper : public testing::TestWithParam<ListCase> {};

// The helper's describe message carries what the driver in the utility's own process reads:
// the same JSON, the same status, and IDENTIFY DEVICE alone reaches the drives either way.
TEST_P(ListThroughTheHelper, SameAsInProcess) {
    const ListCase& c = GetParam();
    auto run = [&](const std::string& helper) {
        EmulatedDisks disks(c.disks);
        std::vector<std::string> args = {"--list", "--json"};
        for (std::size_t i = 0; i < c.disks.size(); ++i)
            args.insert(args.end(), {"--device", disks.path(i)});
        UtilityRun utility(disks, helper, "", args);
        Finished finished = utility.finish();
        for (std::size_t i = 0; i < c.disks.size(); ++i) {
            const json state = disks.state(i);  // kept: the loop runs over a part of it
            for (const auto& step : state["history"]) {
                std::string text = step.get<std::string>();
                if (text.rfind("ata", 0) == 0) {
                    EXPECT_THAT(text, testing::MatchesRegex("ata1[26] ec .*"));
                }
            }
        }
        return finished;
    };
    Finished inProcess = run("in-process");
    Finished remote = run(ZT_HELPER_BINARY);
    EXPECT_EQ(inProcess.status, c.status) << inProcess.err;
    EXPECT_EQ(remote.status, c.status) << remote.err;
    EXPECT_EQ(remote.out, inProcess.out);
    json listed = json::parse(remote.out);
    ASSERT_EQ(listed.size(), c.security.size()) << remote.out;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i]["readable"], !c.security[i].is_null()) << i;
        if (c.security[i].is_null())
            continue;
        for (const auto& [field, value] : c.security[i].items())
            EXPECT_EQ(listed[i]["security"][field], value) << i << " " << field;
        EXPECT_EQ(listed[i]["model"], "ZANTREL EMULATED DISK");
        EXPECT_EQ(listed[i]["capacityBytes"], 1000204886016u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListThroughTheHelper,
    testing::Values(ListCase{"LockedAndMaximumWithEnhancedErase",
                             {{{"password", "pw"}, {"eraseTimeWord", 12}},
                              {{"password", "pw"},
                               {"security", "unlocked"},
                               {"level", "maximum"},
                               {"enhancedErase", true},
                               {"enhancedEraseTimeWord", 0x812c}}},
                             0,
                             {{{"locked", true}, {"level", "high"}, {"eraseMinutes", 24}},
                              {{"locked", false},
                               {"level", "maximum"},
                               {"enhancedEraseSupported", true},
                               {"eraseMinutes", nullptr},
                               {"enhancedEraseMinutes", 600}}}},
                    ListCase{"ADiskThatCannotBeOpened",
                             {{{"noRights", true}}, {{"password", "pw"}, {"attemptsLeft", 0}}},
                             11,
                             {nullptr, {{"attemptsExpired", true}, {"locked", true}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A helper that cannot be started ----------------------------------------------------------

// The list names the drive it could not read, and nothing reaches it.
TEST(HelperCannotStart, TheListNamesTheDriveItCouldNotRead) {
    EmulatedDisks disks({{{"password", "pw"}}});
    TempDir missing;
    UtilityRun utility(disks, missing.file("no-helper"), "", {"--list", "--device", disks.path()});
    Finished run = utility.finish();
    EXPECT_EQ(run.status, 11) << run.err;
    EXPECT_EQ(run.out, disks.path() + ": could not be read\n");
    EXPECT_THAT(run.err, HasSubstr("zantrel-unlock: the helper that sends ATA commands with root "
                                   "rights could not be started (cannot run " +
                                   missing.file("no-helper")));
    EXPECT_EQ(disks.state()["history"], json::array());
}

TEST(HelperCannotStart, TheDrivesAnswerHelperNotStartedAndStandardErrorSaysWhy) {
    EmulatedDisks disks({{{"password", "pw"}}});
    TempDir missing;
    UtilityRun utility(disks, missing.file("no-helper"), kUnlock + "alert 1\ncommand \"quit\"\n",
                       {"--device", disks.path()});
    Finished run = utility.finish();
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_THAT(run.err, HasSubstr("zantrel-unlock: the helper that sends ATA commands with root "
                                   "rights could not be started (cannot run " +
                                   missing.file("no-helper")));
    EXPECT_THAT(run.transcript, HasSubstr("alert \"Zantrel Unlock cannot reach the drive without "
                                          "administrator rights.\""));
    EXPECT_EQ(disks.state()["history"], json::array());
}

}  // namespace

namespace {

// A ZANTREL_HELPER that is neither "in-process" nor an absolute path ends the run before the
// utility starts, as an unusable command line does.
TEST(HelperCannotStart, AnUnusableChoiceEndsTheRunWithStatusTwo) {
    EmulatedDisks disks({{{"password", "pw"}}});
    UtilityRun utility(disks, "zantrel-unlock-helper", kUnlock, {"--device", disks.path()});
    Finished run = utility.finish();
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("zantrel-unlock: ZANTREL_HELPER must be \"in-process\" or the "
                                   "helper's absolute path"));
    EXPECT_EQ(run.transcript, "");
    EXPECT_EQ(disks.state()["history"], json::array());
}

}  // namespace
