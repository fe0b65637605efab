// Feeds arbitrary bytes to the helper's request decoder (as a frame's body, before and after
// hello, with session 41 given out) and to the client's answer decoder. A request accepted must
// be one the drive service may be given: a call has its selector's shape and names session 41,
// and encoding what was decoded gives back exactly the bytes read (no field ignored or
// misread); the same holds for a call's answer. Reading past the body is a finding (the sanitizers
// see it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ata/call_shapes.h"
#include "helper/protocol.h"

namespace {

using namespace plat::helper;

template <typename Frame>
bool sameAsBody(const Frame& frame, const std::uint8_t* body, std::size_t size) {
    return frame.size() == size + 4 && std::memcmp(frame.data() + 4, body, size) == 0;
}

void check(const std::uint8_t* body, std::size_t size, bool helloDone) {
    auto onlyFortyOne = [](const void*, plat::sat::SessionId s) { return s == 41; };
    DecodeContext context{helloDone, 2, onlyFortyOne, nullptr};
    Request request;
    DecodeError error;
    if (!decodeRequest(body, size, context, request, error))
        return;
    switch (request.type) {
        case MessageType::Hello: {
            if (helloDone)
                std::abort();
            auto again =
                encodeHello(request.tag, request.master.size() ? request.master.data() : nullptr,
                            request.devices);
            if (!sameAsBody(again, body, size))
                std::abort();
            break;
        }
        case MessageType::Call: {
            if (!helloDone || request.session != 41 || request.selector > 8)
                std::abort();
            std::uint32_t capacity = request.outputCapacity;
            std::uint8_t out[kMaxCallBytes];
            const void* input = scalarInput(request.form)
                                    ? static_cast<const void*>(request.scalars.data())
                                    : static_cast<const void*>(request.input.data());
            plat::MethodCall call{request.form, request.selector, input, request.inputCount,
                                  out,          &capacity};
            if (!plat::hasCallShape(call))
                std::abort();
            if (!sameAsBody(encodeCall(request.tag, request.session, call), body, size))
                std::abort();
            break;
        }
        case MessageType::Open:
            if (!helloDone || request.drive >= 2 ||
                !sameAsBody(encodeOpen(request.tag, request.drive, request.connectionType), body,
                            size))
                std::abort();
            break;
        case MessageType::Close:
            if (!helloDone || request.session != 41)
                std::abort();
            break;
        case MessageType::ListDrives:
            if (!helloDone)
                std::abort();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the bytes given, in a buffer of that size.
    std::vector<std::uint8_t> body(data, data + size);
    check(body.data(), body.size(), false);
    check(body.data(), body.size(), true);
    Answer answer;
    if (!decodeAnswer(body.data(), body.size(), answer))
        return 0;
    if (answer.drives.size() > kMaxDrives)
        std::abort();
    // A call's answer read in either form gives back exactly its bytes, erase timeout included.
    if (answer.type == (std::uint8_t(MessageType::Call) | kAnswerBit) && answer.full) {
        bool same = false;
        if (answer.output.size() == answer.delivered)
            same |= sameAsBody(
                encodeCallAnswer(answer.tag, answer.code, plat::CallForm::ScalarIStructureO,
                                 answer.output.data(), answer.delivered, answer.eraseTimeoutMs),
                body.data(), body.size());
        if (answer.outScalars.size() == answer.delivered)
            same |= sameAsBody(
                encodeCallAnswer(answer.tag, answer.code, plat::CallForm::ScalarIScalarO,
                                 answer.outScalars.data(), answer.delivered, answer.eraseTimeoutMs),
                body.data(), body.size());
        if (!same)
            std::abort();
    }
    return 0;
}
