// The tests' emulated disks (emulator/: a preload library that serves made-up device paths from
// state files) inside the helper. The helper's walls let the emulation work only in a process
// that is not root: its extra system calls (syscall_filter.h) and its state files' folders
// (disk_confinement.h) are given only then. The real pkexec and sudo never let the library into
// a program they start with root rights, and the helper gives up root before it builds its
// walls, so a root process never has them.
#pragma once

#include <string>
#include <vector>

namespace plat::helper {

// Whether the emulation library is loaded into this process and none of its user ids (real,
// effective, saved) is root's.
bool emulationAllowed();

// The folders of the emulated disks' state files, when emulationAllowed(); else none.
std::vector<std::string> emulationFolders();

}  // namespace plat::helper
