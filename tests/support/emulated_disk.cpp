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
    // A helper started as root gives up root for an identity of its own, and goes on replacing
    // the state files here.
    if (chmod(dir_.path().c_str(), 0777) != 0)
        throw std::runtime_error("cannot open " + dir_.path() + " to every user");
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
    std::vector<std::string> args = argv;
    if (!args.empty() && args[0].find('/') == std::string::npos)
        args[0] = findProgram(args[0]);
    return runProcess(args, env, dir);
}

}  // namespace zt::test
