// Multiprocessing Services: worker tasks on threads of their own.
#include <atomic>
#include <system_error>
#include <thread>

#include "Carbon.h"
#include "clock.h"
#include "machine.h"

namespace plat {
namespace {
std::atomic<std::uintptr_t> lastTaskId{0};
}  // namespace
}  // namespace plat

// Starts entryPoint(parameter) on a detached thread of its own. The clock learns of the task
// before it starts and of its end once entryPoint has returned. The machine description's
// "mpCreateTaskError" makes every creation fail with that status, starting nothing.
OSStatus MPCreateTask(TaskProc entryPoint, void* parameter, ByteCount, MPQueueID, void*, void*,
                      MPTaskOptions, MPTaskID* task) {
    if (!entryPoint)
        return paramErr;
    if (OSStatus forced = plat::machine().mpCreateTaskError; forced != noErr)
        return forced;
    plat::Clock& clock = plat::clock();
    clock.workerStarted();
    try {
        std::thread([entryPoint, parameter, &clock] {
            entryPoint(parameter);
            clock.workerEnded();
        }).detach();
    } catch (const std::system_error&) {
        clock.workerEnded();
        return memFullErr;
    }
    if (task)
        *task = reinterpret_cast<MPTaskID>(++plat::lastTaskId);
    return noErr;
}
