// Stands between the utility and its helper for tests, to end the helper in the middle of a
// call: started as the helper (ZANTREL_HELPER), it starts the real one (with its own arguments,
// the disks to serve) and passes every frame
// through, both ways (the real one is named by ZT_RELAY_HELPER), until the client sends a call with
// the operation of the bridge selector named in ZT_RELAY_KILL_SELECTOR. That call is held up in the
// helper: the relay takes the emulated disk's state lock (ZT_RELAY_LOCK, "<stateFile>.lock"),
// passes the call on, waits until the helper is blocked on that lock (/proc/locks), kills it with
// SIGKILL and ends, so the client's stream ends with the call unanswered and the drive untouched by
// it.
//
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "helper/helper_launch.h"
#include "helper/protocol.h"

namespace {

using namespace plat::helper;

// The type of the message that carries the bridge selector's operation (0 for none).
std::uint8_t messageOfSelector(int selector) {
    static constexpr MessageType kBySelector[] = {MessageType::Test,
                                                  MessageType::Unlock,
                                                  MessageType::Mount,
                                                  MessageType::UnlockAndMount,
                                                  MessageType::Status,
                                                  MessageType::SetPassword,
                                                  MessageType::DisablePassword,
                                                  MessageType::ErasePrepare,
                                                  MessageType::EraseUnit};
    if (selector < 0 || selector >= int(std::size(kBySelector)))
        return 0;
    return std::uint8_t(kBySelector[selector]);
}

// Whether /proc/locks lists a process `pid` waiting for a lock.
bool blockedOnLock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") == std::string::npos)
            continue;
        std::istringstream fields(line.substr(line.find("->") + 2));
        std::string kind, advisory, mode;
        long owner = 0;
        if (fields >> kind >> advisory >> mode >> owner && owner == pid)
            return true;
    }
    return false;
}

bool sendFrame(int fd, const std::uint8_t* body, std::size_t size) {
    std::uint8_t length[4] = {std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size >> 16),
                              std::uint8_t(size >> 24)};
    return writeFrame(fd, length, 4) && writeFrame(fd, body, size);
}

}  // namespace

int main(int count, char** arguments) {
    const char* helperProgram = std::getenv("ZT_RELAY_HELPER");
    if (!helperProgram) {
        std::fputs("zt-helper-relay: ZT_RELAY_HELPER names no helper\n", stderr);
        return 2;
    }
    const char* killSelector = std::getenv("ZT_RELAY_KILL_SELECTOR");
    const char* lockPath = std::getenv("ZT_RELAY_LOCK");
    pid_t helper = 0;
    std::vector<std::string> argv = {helperProgram};
    argv.insert(argv.end(), arguments + 1, arguments + count);  // the disks it may serve
    int fd = -1;
    try {
        fd = spawnHelper(argv, &helper);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zt-helper-relay: %s\n", e.what());
        return 1;
    }
    std::thread answers([fd] {
        std::vector<std::uint8_t> body;
        while (readFrame(fd, kMaxAnswerBody, body) == ReadResult::Frame)
            if (!sendFrame(1, body.data(), body.size()))
                break;
    });
    answers.detach();
    SecretBytes body(kMaxRequestBody);
    while (readFrame(0, kMaxRequestBody, body) == ReadResult::Frame) {
        bool isKillCall = killSelector && lockPath && body.size() > 0 &&
                          body.data()[0] == messageOfSelector(std::atoi(killSelector));
        int lock = -1;
        if (isKillCall) {
            lock = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lock < 0 || flock(lock, LOCK_EX) != 0) {
                std::perror("zt-helper-relay: the state lock");
                return 1;
            }
        }
        if (!sendFrame(fd, body.data(), body.size()))
            break;
        if (isKillCall) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!blockedOnLock(helper) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::fprintf(stderr, "zt-helper-relay: killing the helper in call %s%s\n", killSelector,
                         blockedOnLock(helper) ? "" : " (never seen blocked)");
            kill(helper, SIGKILL);
            waitpid(helper, nullptr, 0);
            flock(lock, LOCK_UN);
            _exit(0);
        }
    }
    shutdown(fd, SHUT_WR);
    waitpid(helper, nullptr, 0);
    _exit(0);
}
