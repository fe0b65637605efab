/*
 * Polls waitpid without blocking until the child ends, waitpid fails, or the deadline passes,
 * sleeping 10 ms between tries.
 */
#include "helper/child_exit.h"

#include <sys/wait.h>

#include <thread>

namespace plat::helper {

bool awaitChildExit(pid_t pid, std::chrono::milliseconds limit, int* status) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pid_t ended = waitpid(pid, status, WNOHANG);
        if (ended == pid)
            return true;
        // A failing waitpid, such as for no child by that pid, ends the wait at once.
        if (ended < 0 || std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace plat::helper
