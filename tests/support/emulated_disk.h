// Emulated SAT disks for tests: describes them in a temporary folder, reads back and changes
// their shared state, and runs a program with the preload library that serves them. Programs
// run this way see each disk's made-up path (/dev/zt-emulated/disk<i> unless the description
// names another) as a USB disk answering SG_IO; nothing reaches a real device.
#pragma once

#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "emulator/disk_file.h"
#include "support/run_utility.h"

namespace zt::test {

class EmulatedDisks {
  public:
    // Each disk is an object of description fields (emulator/disk_file.h); path and stateFile
    // are filled in when absent. Throws when a path exists on the real file system.
    explicit EmulatedDisks(const std::vector<nlohmann::json>& disks);
    EmulatedDisks(std::initializer_list<nlohmann::json> disks)
        : EmulatedDisks(std::vector<nlohmann::json>(disks)) {}
    EmulatedDisks(const EmulatedDisks&) = delete;
    EmulatedDisks& operator=(const EmulatedDisks&) = delete;

    // The file to name in ZT_EMULATED_DISKS.
    std::string descriptionFile() const { return dir_.file("disks.json"); }
    const std::string& path(std::size_t disk = 0) const { return disks_.at(disk).path; }
    const std::string& stateFile(std::size_t disk = 0) const { return disks_.at(disk).stateFile; }

    // The disk's state file as JSON (created from the description when no process has used
    // the disk yet), read under the emulation's lock.
    nlohmann::json state(std::size_t disk = 0) const;
    // Whether a partition of the disk is mounted or held open (O_EXCL opens fail with EBUSY).
    void setPartitionsHeld(bool held, std::size_t disk = 0) const;
    // The drive is switched off and on: locked again if it has a password, unfrozen, five
    // attempts.
    void powerCycle(std::size_t disk = 0) const;

    // LD_PRELOAD and ZT_EMULATED_DISKS, for a child process (and, in a build with
    // AddressSanitizer, this process's ASAN_OPTIONS plus verify_asan_link_order=0, so that an
    // instrumented program accepts the library loaded before the sanitizer's runtime).
    std::map<std::string, std::string> environment() const;

  private:
    TempDir dir_;
    std::vector<plat::emu::DiskDescription> disks_;
};

// The preload library in the build folder.
std::string emulatedDiskLibrary();

// Whether path names nothing on the real file system (checked without the preload).
bool absentFromRealFileSystem(const std::string& path);

// Runs argv (argv[0] a path, or a name looked up in /usr/sbin, /sbin, /usr/bin, /bin) with
// PATH, HOME and TMPDIR of this process plus extra, standard input from /dev/null, and waits.
ProcessResult runProgram(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& extra);

// The full path of a program found in /usr/sbin, /sbin, /usr/bin or /bin; empty if none.
std::string findProgram(const std::string& name);

}  // namespace zt::test
