#include "helper/helper_server.h"

#include <mutex>
#include <set>
#include <thread>

#include "ata/call_shapes.h"
#include "helper/protocol.h"

namespace plat::helper {

namespace {

// What the request loop and the call threads share; kept alive by whichever ends last.
struct ServerState {
    int out = -1;
    std::mutex writing;
    std::mutex sessionsLock;
    std::set<sat::SessionId> sessions;  // given out and not closed
    std::shared_ptr<sat::DriveService> service;
    std::vector<sat::DriveInfo> drives;

    void send(const std::vector<std::uint8_t>& frame) {
        std::lock_guard<std::mutex> lock(writing);
        writeFrame(out, frame.data(), frame.size());
    }

    static bool sessionOpen(const void* owner, sat::SessionId session) {
        auto* self = static_cast<ServerState*>(const_cast<void*>(owner));
        std::lock_guard<std::mutex> lock(self->sessionsLock);
        return self->sessions.count(session) != 0;
    }
};

// One call, carried out and answered; its input is wiped when the request goes.
void carryOut(const std::shared_ptr<ServerState>& state, const Request& request) {
    std::uint64_t scalarsOut[kMaxCallScalars] = {};
    std::uint8_t bytesOut[kMaxCallBytes] = {};
    void* output =
        scalarOutput(request.form) ? static_cast<void*>(scalarsOut) : static_cast<void*>(bytesOut);
    std::uint32_t count = request.outputCapacity;
    const void* input = scalarInput(request.form) ? static_cast<const void*>(request.scalars.data())
                                                  : static_cast<const void*>(request.input.data());
    MethodCall call{request.form,       request.selector, request.inputCount ? input : nullptr,
                    request.inputCount, output,           &count};
    kern_return_t code = state->service->call(request.session, call);
    if (code != kIOReturnSuccess || count > request.outputCapacity)
        count = 0;
    // The client waits for the erase unit as long as the driver lets the drive's erase run.
    std::uint32_t eraseTimeout =
        code == kIOReturnSuccess && request.selector == kZTCmdPrepareSecureErase
            ? state->service->eraseTimeoutMs(request.session)
            : 0;
    state->send(encodeCallAnswer(request.tag, code, request.form, output, count, eraseTimeout));
}

}  // namespace

int serveClient(int in, int out, const ServiceFactory& makeService) {
    auto state = std::make_shared<ServerState>();
    state->out = out;
    DecodeContext context;
    context.sessionOpen = &ServerState::sessionOpen;
    context.owner = state.get();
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
        bool usable = decodeRequest(body.data(), body.size(), context, *request, error);
        body.clear();
        if (error.endsConversation) {
            state->send(encodeRefusal(error.type, error.tag));
            return 1;
        }
        if (!usable) {
            state->send(encodeRefusal(error.type, error.tag));
            continue;
        }
        switch (request->type) {
            case MessageType::Hello: {
                auto master = request->master.size()
                                  ? std::make_shared<const sat::MasterPassword>(
                                        request->master.data(), request->master.size())
                                  : std::make_shared<const sat::MasterPassword>();
                request->master = SecretBytes();  // wiped now that the service holds it
                state->service = makeService(request->devices, std::move(master));
                if (state->service)
                    state->drives = state->service->drives();
                context.helloDone = true;
                context.driveCount = state->drives.size();
                state->send(encodeHelloAnswer(
                    request->tag, state->service ? kIOReturnSuccess : kIOReturnNotPermitted));
                if (!state->service)
                    return 1;
                break;
            }
            case MessageType::ListDrives:
                state->send(encodeDrivesAnswer(request->tag, kIOReturnSuccess, state->drives));
                break;
            case MessageType::Open: {
                sat::SessionId session = 0;
                kern_return_t code =
                    state->service->open(request->drive, request->connectionType, &session);
                if (code == kIOReturnSuccess) {
                    std::lock_guard<std::mutex> lock(state->sessionsLock);
                    state->sessions.insert(session);
                }
                state->send(encodeOpenAnswer(request->tag, code, code ? 0 : session));
                break;
            }
            case MessageType::Close: {
                std::lock_guard<std::mutex> lock(state->sessionsLock);
                state->sessions.erase(request->session);
            }
                state->service->close(request->session);
                state->send(encodeCloseAnswer(request->tag, kIOReturnSuccess));
                break;
            case MessageType::Call:
                if (request->selector == kZTCmdSetSecurityPassword) {
                    state->send(encodeCallAnswer(request->tag, kIOReturnNotPermitted, request->form,
                                                 nullptr, 0));
                    break;
                }
                std::thread([state, request] { carryOut(state, *request); }).detach();
                break;
        }
    }
}

}  // namespace plat::helper
