#include "helper/remote_drive_service.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "bridge_errors.h"
#include "helper/child_exit.h"
#include "helper/protocol.h"
#include "sat/host_disks.h"

namespace plat::helper {

struct RemoteDriveService::Impl {
    int fd;
    std::atomic<pid_t> helper;
    RemoteTimeouts timeouts;
    MountFileSystems mount;
    std::vector<sat::DriveInfo> drives;

    std::mutex lock;
    std::condition_variable answered;
    bool gone = false;  // the stream ended or broke, or an answer did not come in time
    std::uint32_t nextTag = 1;
    struct Slot {
        bool done = false;
        Answer answer;
    };
    std::map<std::uint32_t, Slot> pending;
    std::mutex writing;
    // The sessions the helper gave out: their drive, and the erase timeout of the last erase
    // prepare it answered on them (0: none).
    struct Opened {
        std::size_t drive = 0;
        std::uint32_t eraseTimeoutMs = 0;
    };
    std::map<sat::SessionId, Opened> sessions;

    Impl(int f, pid_t h, RemoteTimeouts t, MountFileSystems m)
        : fd(f), helper(h), timeouts(t), mount(std::move(m)) {
        if (!mount)
            mount = sat::mountFileSystemsAsSelf;
    }

    // The reader thread holds the last reference once the service is gone and the stream has
    // ended: the descriptor closes with it.
    ~Impl() {
        ::close(fd);
        if (pid_t pid = helper.exchange(0); pid > 0)
            waitpid(pid, nullptr, WNOHANG);  // it ends at the end of its stream
    }

    // Every answer goes to the request with its tag; the end of the stream, or an answer
    // that does not parse or that no request waits for, ends the conversation.
    void readAnswers() {
        std::vector<std::uint8_t> body;
        for (;;) {
            Answer answer;
            if (readFrame(fd, kMaxAnswerBody, body) != ReadResult::Frame ||
                !decodeAnswer(body.data(), body.size(), answer))
                break;
            std::lock_guard<std::mutex> guard(lock);
            auto it = pending.find(answer.tag);
            if (it == pending.end() || it->second.done)
                break;
            it->second.done = true;
            it->second.answer = std::move(answer);
            answered.notify_all();
        }
        reapHelper();
        std::lock_guard<std::mutex> guard(lock);
        gone = true;
        answered.notify_all();
    }

    // The stream is over: a helper that ended is reaped, and one stopped by its system call
    // filter is named on standard error (before the waiting call fails), since that is a fault
    // to report rather than a drive that went away. One still running ends with its stream.
    void reapHelper() {
        pid_t pid = helper.exchange(0);
        if (pid <= 0)
            return;
        int status = 0;
        if (!awaitChildExit(pid, std::chrono::seconds(2), &status))
            return;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
            std::fputs(
                "zantrel-unlock: the helper was stopped by its system call filter (it made "
                "a system call it is not allowed); the drives cannot be used\n",
                stderr);
    }

    std::chrono::milliseconds disarm(sat::SessionId session, MessageType type,
                                     std::optional<std::size_t>* drive);
    // An operation answered with the code alone.
    template <typename Encode>
    kern_return_t codeOf(MessageType type, sat::SessionId session, Encode encode);
    // Mount, or unlock and mount with the block: once the helper answered success, the file
    // systems are mounted by `mount`.
    kern_return_t mountedAfter(MessageType type, sat::SessionId session,
                               const sat::PasswordBlock* block);

    // Sends the frame `encode` makes for a fresh tag and waits for its answer, of the
    // request's type; false when none came (the helper is then given up) or it is of another.
    template <typename Encode>
    bool exchange(MessageType type, Encode encode, std::chrono::milliseconds timeout,
                  Answer& answer) {
        std::uint32_t tag;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (gone)
                return false;
            tag = nextTag++;
            pending[tag];
        }
        bool written;
        {
            auto frame = encode(tag);
            std::lock_guard<std::mutex> guard(writing);
            written = writeFrame(fd, frame.data(), frame.size());
        }  // a frame that may hold a password is wiped here
        std::unique_lock<std::mutex> guard(lock);
        if (written) {
            auto deadline = std::chrono::steady_clock::now() + timeout;
            answered.wait_until(guard, deadline, [&] { return pending[tag].done || gone; });
        }
        Slot slot = std::move(pending[tag]);
        pending.erase(tag);
        if (!slot.done) {
            gone = true;  // no answer in time: nothing later would be believed either
            ::shutdown(fd, SHUT_RDWR);
            answered.notify_all();
            return false;
        }
        answer = std::move(slot.answer);
        // An answer of another type than the request's is no answer to it; the refusal of a
        // message the helper could not read passes only as the failure it says.
        if (answer.type == kUnknownAnswer)
            return answer.code != kIOReturnSuccess;
        return answer.type == (std::uint8_t(type) | kAnswerBit);
    }
};

RemoteDriveService::RemoteDriveService(int fd, pid_t helper, RemoteTimeouts timeouts,
                                       MountFileSystems mount)
    : impl_(std::make_shared<Impl>(fd, helper, timeouts, std::move(mount))) {
    // Detached: a process that ends while a call waits (an erase) leaves no thread to join.
    std::thread([impl = impl_] { impl->readAnswers(); }).detach();
}

void RemoteDriveService::adoptHelper(pid_t helper) {
    impl_->helper = helper;
    bool gone = false;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        gone = impl_->gone;
    }
    if (gone)
        impl_->reapHelper();  // the stream ended before the process was ours to reap
}

// The stream ends; the reader thread sees it and lets the rest go.
RemoteDriveService::~RemoteDriveService() {
    ::shutdown(impl_->fd, SHUT_RDWR);
}

kern_return_t RemoteDriveService::start(const std::vector<std::string>& devices,
                                        const sat::MasterPassword* master) {
    Answer hello;
    const std::uint8_t* masterBytes = master && master->present() ? master->bytes() : nullptr;
    if (!impl_->exchange(
            MessageType::Hello,
            [&](std::uint32_t tag) { return encodeHello(tag, masterBytes, devices); },
            impl_->timeouts.start, hello))
        return kIOReturnNotResponding;
    if (hello.code != kIOReturnSuccess)
        return hello.code;
    if (hello.version != kProtocolVersion)
        return kIOReturnUnsupported;
    Answer list;
    if (!impl_->exchange(
            MessageType::ListDrives, [](std::uint32_t tag) { return encodeListDrives(tag); },
            impl_->timeouts.start, list))
        return kIOReturnNotResponding;
    if (list.code != kIOReturnSuccess)
        return list.code;
    impl_->drives = std::move(list.drives);
    return kIOReturnSuccess;
}

std::vector<sat::DriveInfo> RemoteDriveService::drives() const {
    return impl_->drives;
}

kern_return_t RemoteDriveService::open(std::size_t drive, std::uint32_t type,
                                       sat::SessionId* session) {
    if (session == nullptr || drive >= impl_->drives.size())
        return kIOReturnBadArgument;
    *session = 0;
    Answer answer;
    if (!impl_->exchange(
            MessageType::Open,
            [&](std::uint32_t tag) { return encodeOpen(tag, std::uint32_t(drive), type); },
            impl_->timeouts.ordinary, answer))
        return kIOReturnNotResponding;
    if (answer.code == kIOReturnSuccess && answer.session == 0)
        return kIOReturnNotResponding;  // a helper that says yes without a session
    *session = answer.code == kIOReturnSuccess ? answer.session : 0;
    if (answer.code == kIOReturnSuccess) {
        std::lock_guard<std::mutex> guard(impl_->lock);
        impl_->sessions[answer.session] = {drive, 0};
    }
    return answer.code;
}

void RemoteDriveService::close(sat::SessionId session) {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        impl_->sessions.erase(session);
    }
    Answer answer;
    impl_->exchange(
        MessageType::Close, [&](std::uint32_t tag) { return encodeClose(tag, session); },
        impl_->timeouts.ordinary, answer);
}

kern_return_t RemoteDriveService::describe(std::size_t drive, DriveDescription& description) {
    if (drive >= impl_->drives.size())
        return kIOReturnBadArgument;
    Answer answer;
    if (!impl_->exchange(
            MessageType::Describe,
            [&](std::uint32_t tag) { return encodeDescribe(tag, std::uint32_t(drive)); },
            impl_->timeouts.ordinary, answer))
        return kIOReturnNotResponding;
    if (answer.code != kIOReturnSuccess)
        return answer.code;
    if (!answer.full)
        return kIOReturnNotResponding;  // a success without its description
    description = std::move(answer.description);
    return kIOReturnSuccess;
}

// Any operation gives up an erase armed on the session, as the driver does; erase prepare arms
// it again once it has succeeded. How long the operation's answer is waited for: an erase unit
// after an erase prepare as long as the helper said the erase may run, and the margin; any
// other (an erase unit without a prepare is refused by the helper at once) the ordinary time.
std::chrono::milliseconds RemoteDriveService::Impl::disarm(sat::SessionId session, MessageType type,
                                                           std::optional<std::size_t>* drive) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = sessions.find(session);
    if (it == sessions.end())
        return timeouts.ordinary;
    if (drive)
        *drive = it->second.drive;
    std::uint32_t armed = std::exchange(it->second.eraseTimeoutMs, 0);
    if (type == MessageType::EraseUnit && armed)
        return std::chrono::milliseconds(armed) + timeouts.eraseMargin;
    return timeouts.ordinary;
}

template <typename Encode>
kern_return_t RemoteDriveService::Impl::codeOf(MessageType type, sat::SessionId session,
                                               Encode encode) {
    auto timeout = disarm(session, type, nullptr);
    Answer answer;
    if (!exchange(type, encode, timeout, answer))
        return kIOReturnNotResponding;
    return answer.code;
}

kern_return_t RemoteDriveService::Impl::mountedAfter(MessageType type, sat::SessionId session,
                                                     const sat::PasswordBlock* block) {
    std::optional<std::size_t> drive;
    auto timeout = disarm(session, type, &drive);
    Answer answer;
    bool answered =
        block ? exchange(
                    type,
                    [&](std::uint32_t tag) {
                        return encodePasswordOperation(type, tag, session, *block);
                    },
                    timeout, answer)
              : exchange(
                    type,
                    [&](std::uint32_t tag) { return encodeSessionOperation(type, tag, session); },
                    timeout, answer);
    if (!answered)
        return kIOReturnNotResponding;
    if (answer.code != kIOReturnSuccess)
        return answer.code;
    // The helper's mount does nothing on the disk: the file systems are mounted here.
    if (drive && mount(drives[*drive].name) != kIOReturnSuccess)
        return kZTReturnNotMounted;
    return kIOReturnSuccess;
}

kern_return_t RemoteDriveService::test(sat::SessionId session) {
    return impl_->codeOf(MessageType::Test, session, [&](std::uint32_t tag) {
        return encodeSessionOperation(MessageType::Test, tag, session);
    });
}

kern_return_t RemoteDriveService::status(sat::SessionId session,
                                         sat::SecurityStatusRecord& status) {
    auto timeout = impl_->disarm(session, MessageType::Status, nullptr);
    Answer answer;
    if (!impl_->exchange(
            MessageType::Status,
            [&](std::uint32_t tag) {
                return encodeSessionOperation(MessageType::Status, tag, session);
            },
            timeout, answer))
        return kIOReturnNotResponding;
    if (answer.code != kIOReturnSuccess)
        return answer.code;
    if (!answer.full)
        return kIOReturnNotResponding;  // a success without its record
    status = answer.status;
    return kIOReturnSuccess;
}

kern_return_t RemoteDriveService::unlock(sat::SessionId session, const sat::PasswordBlock& block,
                                         sat::PasswordKind kind) {
    return impl_->codeOf(MessageType::Unlock, session, [&](std::uint32_t tag) {
        return encodeUnlock(tag, session, block, kind);
    });
}

kern_return_t RemoteDriveService::unlockWithGivenMaster(sat::SessionId session) {
    return impl_->codeOf(MessageType::UnlockWithGivenMaster, session, [&](std::uint32_t tag) {
        return encodeSessionOperation(MessageType::UnlockWithGivenMaster, tag, session);
    });
}

kern_return_t RemoteDriveService::unlockAndMount(sat::SessionId session,
                                                 const sat::PasswordBlock& block) {
    return impl_->mountedAfter(MessageType::UnlockAndMount, session, &block);
}

kern_return_t RemoteDriveService::setPassword(sat::SessionId session,
                                              const sat::PasswordBlock& block,
                                              sat::SecurityLevel level) {
    return impl_->codeOf(MessageType::SetPassword, session, [&](std::uint32_t tag) {
        return encodeSetPassword(tag, session, block, level);
    });
}

kern_return_t RemoteDriveService::disablePassword(sat::SessionId session,
                                                  const sat::PasswordBlock& block) {
    return impl_->codeOf(MessageType::DisablePassword, session, [&](std::uint32_t tag) {
        return encodePasswordOperation(MessageType::DisablePassword, tag, session, block);
    });
}

kern_return_t RemoteDriveService::mount(sat::SessionId session) {
    return impl_->mountedAfter(MessageType::Mount, session, nullptr);
}

kern_return_t RemoteDriveService::erasePrepare(sat::SessionId session,
                                               const sat::PasswordBlock* master,
                                               std::uint32_t& eraseTimeoutMs) {
    eraseTimeoutMs = 0;
    auto timeout = impl_->disarm(session, MessageType::ErasePrepare, nullptr);
    Answer answer;
    if (!impl_->exchange(
            MessageType::ErasePrepare,
            [&](std::uint32_t tag) { return encodeErasePrepare(tag, session, master); }, timeout,
            answer))
        return kIOReturnNotResponding;
    if (answer.code != kIOReturnSuccess)
        return answer.code;
    if (!answer.full || answer.eraseTimeoutMs == 0)
        return kIOReturnNotResponding;  // no erase could then be waited for
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        if (auto it = impl_->sessions.find(session); it != impl_->sessions.end())
            it->second.eraseTimeoutMs = answer.eraseTimeoutMs;
    }
    eraseTimeoutMs = answer.eraseTimeoutMs;
    return kIOReturnSuccess;
}

kern_return_t RemoteDriveService::eraseUnit(sat::SessionId session, sat::EraseMode mode) {
    return impl_->codeOf(MessageType::EraseUnit, session,
                         [&](std::uint32_t tag) { return encodeEraseUnit(tag, session, mode); });
}

std::shared_ptr<RemoteDriveService> connectHelper(int fd, pid_t helper,
                                                  const std::vector<std::string>& devices,
                                                  const sat::MasterPassword* master,
                                                  kern_return_t* code, RemoteTimeouts timeouts,
                                                  MountFileSystems mount) {
    auto service = std::make_shared<RemoteDriveService>(fd, helper, timeouts, std::move(mount));
    kern_return_t result = service->start(devices, master);
    if (code)
        *code = result;
    return result == kIOReturnSuccess ? service : nullptr;
}

}  // namespace plat::helper
