// Waiting a bounded time for a child process (the helper, or the program that starts it) to end.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace plat::helper {

// Waits up to `limit` for the child `pid` to end, looking every 10 ms: true, with its wait
// status in `status` and the child reaped, when it ended; false when it still runs.
bool awaitChildExit(pid_t pid, std::chrono::milliseconds limit, int* status);

}  // namespace plat::helper
