#include "helper/helper_server.h"

#include <mutex>
#include <set>
#include <thread>

#include "helper/protocol.h"

namespace plat::helper {

namespace {

// What the request loop and the operation threads share; kept alive by whichever ends last.
struct ServerState {
    int out = -1;
    std::mutex writing;
    std::mutex sessionsLock;
    std::set<sat::SessionId> sessions;  // given out and not closed
    std::shared_ptr<sat::DriveService> service;
    std::vector<sat::DriveInfo> drives;
    bool helloDone = false;  // read and written by the request loop only
    const ServiceFactory* makeService = nullptr;

    void send(const std::vector<std::uint8_t>& frame) {
        std::lock_guard<std::mutex> lock(writing);
        writeFrame(out, frame.data(), frame.size());
    }

    bool sessionOpen(sat::SessionId session) {
        std::lock_guard<std::mutex> lock(sessionsLock);
        return sessions.count(session) != 0;
    }
};

// What a handler answers, and whether the conversation ends with it.
struct Answered {
    std::vector<std::uint8_t> frame;
    bool ends = false;
};

// ---- Handlers: each carries out one request that has passed its policy -----------------------

// The one block of a password operation, as the service takes it.
const sat::PasswordBlock& passwordBlock(const Request& request) {
    return *reinterpret_cast<const sat::PasswordBlock*>(request.block.data());
}

Answered hello(ServerState& state, Request& request) {
    auto master = request.master.size() ? std::make_shared<const sat::MasterPassword>(
                                              request.master.data(), request.master.size())
                                        : std::make_shared<const sat::MasterPassword>();
    request.master = SecretBytes();  // wiped now that the service holds it
    state.service = (*state.makeService)(request.devices, std::move(master));
    if (state.service)
        state.drives = state.service->drives();
    state.helloDone = true;
    kern_return_t code = state.service ? kIOReturnSuccess : kIOReturnNotPermitted;
    return {encodeHelloAnswer(request.tag, code), !state.service};
}

Answered listDrives(ServerState& state, Request& request) {
    return {encodeDrivesAnswer(request.tag, kIOReturnSuccess, state.drives)};
}

Answered open(ServerState& state, Request& request) {
    if (request.drive >= state.drives.size())
        return {encodeRefusal(std::uint8_t(request.type), request.tag)};
    sat::SessionId session = 0;
    kern_return_t code = state.service->open(request.drive, request.connectionType, &session);
    if (code == kIOReturnSuccess) {
        std::lock_guard<std::mutex> lock(state.sessionsLock);
        state.sessions.insert(session);
    }
    return {encodeOpenAnswer(request.tag, code, code ? 0 : session)};
}

Answered close(ServerState& state, Request& request) {
    {
        std::lock_guard<std::mutex> lock(state.sessionsLock);
        state.sessions.erase(request.session);
    }
    state.service->close(request.session);
    return {encodeCloseAnswer(request.tag, kIOReturnSuccess)};
}

Answered test(ServerState& state, Request& request) {
    return {encodeCodeAnswer(request.type, request.tag, state.service->test(request.session))};
}

Answered status(ServerState& state, Request& request) {
    sat::SecurityStatusRecord status{};
    kern_return_t code = state.service->status(request.session, status);
    if (code != kIOReturnSuccess)
        status = {};
    return {encodeStatusAnswer(request.tag, code, status)};
}

Answered unlock(ServerState& state, Request& request) {
    kern_return_t code =
        state.service->unlock(request.session, passwordBlock(request), request.passwordKind);
    return {encodeCodeAnswer(request.type, request.tag, code)};
}

Answered unlockWithGivenMaster(ServerState& state, Request& request) {
    return {encodeCodeAnswer(request.type, request.tag,
                             state.service->unlockWithGivenMaster(request.session))};
}

Answered unlockAndMount(ServerState& state, Request& request) {
    kern_return_t code = state.service->unlockAndMount(request.session, passwordBlock(request));
    return {encodeCodeAnswer(request.type, request.tag, code)};
}

// Setting a password is authorized as the erase is: by the person's authentication for the
// helper's start, for the disks on its command line.
Answered setPassword(ServerState& state, Request& request) {
    kern_return_t code =
        state.service->setPassword(request.session, passwordBlock(request), request.level);
    return {encodeCodeAnswer(request.type, request.tag, code)};
}

Answered disablePassword(ServerState& state, Request& request) {
    kern_return_t code = state.service->disablePassword(request.session, passwordBlock(request));
    return {encodeCodeAnswer(request.type, request.tag, code)};
}

Answered mount(ServerState& state, Request& request) {
    return {encodeCodeAnswer(request.type, request.tag, state.service->mount(request.session))};
}

Answered erasePrepare(ServerState& state, Request& request) {
    std::uint32_t eraseTimeoutMs = 0;
    const sat::PasswordBlock* master = request.block.size() ? &passwordBlock(request) : nullptr;
    kern_return_t code = state.service->erasePrepare(request.session, master, eraseTimeoutMs);
    return {encodeErasePrepareAnswer(request.tag, code, code ? 0 : eraseTimeoutMs)};
}

Answered eraseUnit(ServerState& state, Request& request) {
    return {encodeCodeAnswer(request.type, request.tag,
                             state.service->eraseUnit(request.session, request.eraseMode))};
}

// IDENTIFY DEVICE alone, for the drive list: on no session, on a drive of the list.
Answered describe(ServerState& state, Request& request) {
    if (request.drive >= state.drives.size())
        return {encodeRefusal(std::uint8_t(request.type), request.tag)};
    DriveDescription description;
    kern_return_t code = state.service->describe(request.drive, description);
    return {encodeDescribeAnswer(request.tag, code, code ? DriveDescription{} : description)};
}

// ---- The dispatch table ---------------------------------------------------------------------

// What a request must satisfy before its handler runs, and how it runs.
enum Policy : unsigned {
    kBeforeHello = 1u << 0,    // only as the first message; a second one ends the conversation
    kAfterHello = 1u << 1,     // only once hello was answered
    kOnSession = 1u << 2,      // names a session the helper gave out and has not closed
    kPasswordBlock = 1u << 3,  // may carry a password block: wiped as soon as the handler is done
    kOwnThread = 1u << 4,      // runs on a thread of its own (an erase unit may take hours)
};

struct Dispatch {
    MessageType type;
    unsigned policy;
    Answered (*handle)(ServerState&, Request&);
};

constexpr unsigned kDriveOperation = kAfterHello | kOnSession | kOwnThread;

constexpr Dispatch kDispatch[] = {
    {MessageType::Hello, kBeforeHello, hello},
    {MessageType::ListDrives, kAfterHello, listDrives},
    {MessageType::Open, kAfterHello, open},
    {MessageType::Close, kAfterHello | kOnSession, close},
    {MessageType::Test, kDriveOperation, test},
    {MessageType::Status, kDriveOperation, status},
    {MessageType::Unlock, kDriveOperation | kPasswordBlock, unlock},
    {MessageType::UnlockAndMount, kDriveOperation | kPasswordBlock, unlockAndMount},
    {MessageType::SetPassword, kDriveOperation | kPasswordBlock, setPassword},
    {MessageType::DisablePassword, kDriveOperation | kPasswordBlock, disablePassword},
    {MessageType::Mount, kDriveOperation, mount},
    {MessageType::ErasePrepare, kDriveOperation | kPasswordBlock, erasePrepare},
    {MessageType::EraseUnit, kDriveOperation, eraseUnit},
    {MessageType::Describe, kAfterHello | kOwnThread, describe},
    {MessageType::UnlockWithGivenMaster, kDriveOperation, unlockWithGivenMaster},
};

const Dispatch* dispatchFor(std::uint8_t type) {
    for (const Dispatch& row : kDispatch)
        if (std::uint8_t(row.type) == type)
            return &row;
    return nullptr;
}

// Runs the handler and answers; a password block goes as soon as the handler is done with it.
Answered carryOut(const Dispatch& row, ServerState& state, Request& request) {
    Answered answered = row.handle(state, request);
    request.block = SecretBytes();
    return answered;
}

}  // namespace

int serveClient(int in, int out, const ServiceFactory& makeService) {
    auto state = std::make_shared<ServerState>();
    state->out = out;
    state->makeService = &makeService;
    SecretBytes body(kMaxRequestBody);
    for (;;) {
        switch (readFrame(in, kMaxRequestBody, body)) {
            case ReadResult::Frame:
                break;
            case ReadResult::End:
                return 0;
            case ReadResult::TooLong:
                state->send(encodeRefusal(0, 0));
                return 1;
            case ReadResult::Error:
                return 1;
        }
        auto request = std::make_shared<Request>();
        DecodeError error;
        const bool decoded = decodeRequest(body.data(), body.size(), *request, error);
        body.clear();
        const std::uint8_t type = decoded ? std::uint8_t(request->type) : error.type;
        const std::uint32_t tag = decoded ? request->tag : error.tag;
        const Dispatch* row = dispatchFor(type);
        if (row && (row->policy & kBeforeHello) && state->helloDone) {
            state->send(encodeRefusal(type, tag));  // one client, one hello
            return 1;
        }
        const bool allowed =
            row && decoded && !((row->policy & kAfterHello) && !state->helloDone) &&
            !((row->policy & kOnSession) && !state->sessionOpen(request->session)) &&
            ((row->policy & kPasswordBlock) || request->block.size() == 0);
        if (!allowed) {
            state->send(encodeRefusal(type, tag));
            continue;
        }
        if (row->policy & kOwnThread) {
            std::thread([state, request, row] {
                state->send(carryOut(*row, *state, *request).frame);
            }).detach();
            continue;
        }
        Answered answered = carryOut(*row, *state, *request);
        state->send(answered.frame);
        if (answered.ends)
            return 1;
    }
}

}  // namespace plat::helper
