// The system calls the helper makes, and no other: whatever took over the helper could not run
// another program, start a process, trace one, load a module, mount, enter a namespace, make
// or empty a file, open a network socket, or send a drive any ioctl but ATA PASS-THROUGH.
#pragma once

namespace plat::helper {

// Installs the filter on every thread of the process (new threads inherit it). A call outside
// the table in syscall_filter.cpp ends the process with SIGSYS; clone3 answers ENOSYS, so that
// threads are made with clone, whose flags the filter can see. False when the system refuses.
bool installSyscallFilter();

}  // namespace plat::helper
