// Stands in for pkexec in tests, which never run the system's pkexec or sudo: a test copies it
// into a folder of its own, owned by root and set-user-ID root, and points the utility's test
// build at the copy (ZT_TESTING_PRIVILEGE_PROGRAM). Run by the utility as
// `<copy> <installed helper path> <disk>...`, it
//
//   1. appends one line to `starts.log` beside itself (each start is one authorization asked for);
//   2. answers as pkexec does when `answer` beside itself holds an exit status (126: the
//      dialog was dismissed, 127: not authorized), and starts nothing;
//   3. refuses any command line that does not start with exactly the installed helper's path
//      (pkexec too runs only the program its action names);
//   4. becomes root in full (user and group IDs, no supplementary groups), so that the dynamic
//      loader honours LD_PRELOAD;
//   5. moves into a mount namespace of its own with an empty /dev: no real disk can be opened
//      from there, by any path;
//   6. starts the helper of the build tree with the disks it was given, and nothing in its
//      environment but the emulation library in LD_PRELOAD and ZT_EMULATED_DISKS naming
//      `disks.json` beside itself (the library reads it as it is loaded, before the helper's
//      main clears its environment).
//
// It is built into the build folder only and never installed; the set-user-ID copy lives as
// long as the test that made it.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "zt-fake-pkexec: %s: %s\n", what, std::strerror(errno));
    _exit(127);
}

std::string ownFolder() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        fail("readlink /proc/self/exe");
    std::string path(self, std::size_t(n));
    return path.substr(0, path.rfind('/'));
}

std::string firstLine(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, f))
            text = line;
        std::fclose(f);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = ownFolder();
    // 1. The start, with who asked and what for.
    if (FILE* log = std::fopen((folder + "/starts.log").c_str(), "a")) {
        std::fprintf(log, "start uid=%u euid=%u", unsigned(getuid()), unsigned(geteuid()));
        for (int i = 1; i < argc; ++i) std::fprintf(log, " %s", argv[i]);
        std::fprintf(log, "\n");
        std::fclose(log);
    } else {
        fail("cannot log the start");
    }
    // 2. A refusal, as pkexec gives it.
    if (std::string answer = firstLine(folder + "/answer"); !answer.empty()) {
        std::fprintf(stderr, "zt-fake-pkexec: refusing with status %d\n",
                     std::atoi(answer.c_str()));
        return std::atoi(answer.c_str());
    }
    // 3. Only the installed helper, by its absolute path.
    if (argc < 2 || std::strcmp(argv[1], ZT_INSTALLED_HELPER) != 0) {
        std::fprintf(stderr, "zt-fake-pkexec: runs only %s\n", ZT_INSTALLED_HELPER);
        return 127;
    }
    // 4. Root in full.
    if (setgroups(0, nullptr) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0)
        fail("cannot become root (is the copy set-user-ID root, on a file system without nosuid?)");
    // 5. Nothing in /dev.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755,size=16k") != 0)
        fail("cannot hide /dev");
    // 6. The helper, on the emulated disks alone.
    const std::string preload = std::string("LD_PRELOAD=") + ZT_EMULATED_DISK_LIBRARY;
    const std::string disks = "ZT_EMULATED_DISKS=" + folder + "/disks.json";
    char* env[] = {const_cast<char*>(preload.c_str()), const_cast<char*>(disks.c_str()),
#ifdef ZT_WITH_ASAN
                   const_cast<char*>("ASAN_OPTIONS=verify_asan_link_order=0"),
#endif
                   nullptr};
    argv[1] = const_cast<char*>(ZT_HELPER_BINARY);
    execve(ZT_HELPER_BINARY, argv + 1, env);
    fail("cannot run " ZT_HELPER_BINARY);
}
