#include "support/emulated_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace zt::test {

EmulatedDisks::EmulatedDisks(const std::vector<nlohmann::json>& disks) {
    nlohmann::json description = {{"disks", nlohmann::json::array()}};
    for (std::size_t i = 0; i < disks.size(); ++i) {
        nlohmann::json disk = disks[i];
        if (!disk.contains("path"))
            disk["path"] = "/dev/zt-emulated/disk" + std::to_string(i);
        if (!disk.contains("stateFile"))
            disk["stateFile"] = dir_.file("disk" + std::to_string(i) + ".state.json");
        if (!absentFromRealFileSystem(disk["path"].get<std::string>()))
            throw std::runtime_error(disk["path"].get<std::string>() + " exists: not made up");
        description["disks"].push_back(disk);
    }
    dir_.write("disks.json", description.dump(2));
    disks_ = plat::emu::parseDisks(description.dump(), descriptionFile());
}

nlohmann::json EmulatedDisks::state(std::size_t disk) const {
    plat::emu::LockedState locked(disks_.at(disk));
    return nlohmann::json::parse(readFile(disks_.at(disk).stateFile));
}

void EmulatedDisks::setPartitionsHeld(bool held, std::size_t disk) const {
    plat::emu::LockedState locked(disks_.at(disk));
    locked.state().partitionsHeld = held;
    locked.save(locked.drive());
}

void EmulatedDisks::powerCycle(std::size_t disk) const {
    plat::emu::LockedState locked(disks_.at(disk));
    plat::AtaDrive drive = locked.drive();
    drive.powerCycle();
    locked.state().eraseEndsAt = 0;
    locked.state().history.push_back("power cycle");
    locked.save(drive);
}

std::map<std::string, std::string> EmulatedDisks::environment() const {
    std::map<std::string, std::string> env = {{"LD_PRELOAD", emulatedDiskLibrary()},
                                              {"ZT_EMULATED_DISKS", descriptionFile()}};
#ifdef ZT_WITH_ASAN
    const char* options = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] =
        (options && *options ? std::string(options) + ":" : "") + "verify_asan_link_order=0";
#endif
    return env;
}

std::string emulatedDiskLibrary() {
    return ZT_EMULATED_DISK_LIBRARY;
}

bool absentFromRealFileSystem(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string findProgram(const std::string& name) {
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        std::string candidate = std::string(folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

ProcessResult runProgram(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& extra) {
    TempDir dir;
    std::map<std::string, std::string> env;
    for (const char* name : {"PATH", "HOME", "TMPDIR"}) {
        if (const char* value = std::getenv(name))
            env[name] = value;
    }
    env["LANG"] = "C";
    for (const auto& [name, value] : extra) env[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    if (!args.empty() && args[0].find('/') == std::string::npos)
        args[0] = findProgram(args[0]);
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    const std::string outPath = dir.file("stdout"), errPath = dir.file("stderr");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProcessResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

}  // namespace zt::test
