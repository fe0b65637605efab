// Keeping secrets out of places they could leak to: core dumps, tracers and swap.
#pragma once

#include <cstddef>

namespace plat {

// Makes the process undumpable and stops it from writing core files. Warns on standard
// error when the system refuses.
void hardenProcess();

// Locks the whole pages under [address, address + size) against swapping and leaves them out
// of core dumps, where the system allows; warns once on standard error where it does not.
void guardMemory(const void* address, std::size_t size);

// Wipes what calls that worked on a password leave behind on this thread: the bytes of the
// stack just below the caller's frame, where their frames lay (locals, spilled registers,
// conversion buffers that later calls may never overwrite), and the vector registers, whose
// stale contents the dynamic linker, a signal or a context save may write to memory later.
void burnStack();

}  // namespace plat
