// The helper's file system, cut down with Landlock to the disks it serves: once confined, the
// process (every thread, and anything it could start) may open the served nodes for reading and
// writing, and send them ioctls, and may not read, write, list, make, remove, rename or run any
// other file, nor send an ioctl to any other device it opens, nor signal or reach a process
// outside its confinement through an abstract socket. What the kernel's Landlock does not know
// (an older ABI) is left to the other walls: the identity (helper_identity.h) and the system
// call filter (syscall_filter.h).
//
//   served node               allowed
//   ------------------------  ------------------------------------------------------------
//   each path of `disks`      read, write (and, from ABI 5, ioctl on the device); a symbolic
//                             link stands for the node it leads to; a path that names nothing
//                             is given nothing
//   each folder of `shared`   read, write, make and remove regular files, truncate: the tests'
//                             emulation keeps its drives' state there (test_emulation.h)
#pragma once

#include <string>
#include <vector>

namespace plat::helper {

enum class Confinement {
    Confined,     // the rules are in force
    NotInKernel,  // this kernel has no Landlock (or it is disabled): nothing was done
};

// Confines this process. Throws std::runtime_error with the reason when the kernel has Landlock
// and refused: the process must then end.
Confinement confineToDisks(const std::vector<std::string>& disks,
                           const std::vector<std::string>& shared);

// The Landlock ABI version of this kernel, 0 when it has none.
int landlockAbi();

}  // namespace plat::helper
