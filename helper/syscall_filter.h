// The system calls the helper never makes, made fatal: whatever took over the helper could not
// run another program, start a process, trace one, load a module, mount, or enter a namespace.
#pragma once

namespace plat::helper {

// Installs the filter on every thread of the process (new threads inherit it). Each call in the
// table in syscall_filter.cpp ends the process with SIGSYS; clone3 answers ENOSYS, so that
// threads are made with clone, whose flags the filter can see. False when the system refuses.
bool installSyscallFilter();

}  // namespace plat::helper
