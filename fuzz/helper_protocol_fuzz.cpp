// Feeds arbitrary bytes to the helper's request decoder (as a frame's body) and to the client's
// answer decoder. A request accepted must have exactly its type's payload: encoding what was
// decoded gives back exactly the bytes read (no field ignored or misread), and only the types
// that carry a password block hold one, of 32 bytes. The same holds for every answer of a
// drive operation and of describe. Reading past the body is a finding (the sanitizers see it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helper/protocol.h"

namespace {

using namespace plat::helper;

template <typename Frame>
bool sameAsBody(const Frame& frame, const std::uint8_t* body, std::size_t size) {
    return frame.size() == size + 4 && std::memcmp(frame.data() + 4, body, size) == 0;
}

const plat::sat::PasswordBlock& blockOf(const Request& request) {
    return *reinterpret_cast<const plat::sat::PasswordBlock*>(request.block.data());
}

// The request encoded again from what was decoded.
bool encodesBack(const Request& request, const std::uint8_t* body, std::size_t size) {
    switch (request.type) {
        case MessageType::Hello:
            return sameAsBody(
                encodeHello(request.tag, request.master.size() ? request.master.data() : nullptr,
                            request.devices),
                body, size);
        case MessageType::ListDrives:
            return sameAsBody(encodeListDrives(request.tag), body, size);
        case MessageType::Open:
            return sameAsBody(encodeOpen(request.tag, request.drive, request.connectionType), body,
                              size);
        case MessageType::Close:
            return sameAsBody(encodeClose(request.tag, request.session), body, size);
        case MessageType::Describe:
            return sameAsBody(encodeDescribe(request.tag, request.drive), body, size);
        case MessageType::ErasePrepare:
            return sameAsBody(
                encodeErasePrepare(request.tag, request.session,
                                   request.block.size() ? &blockOf(request) : nullptr),
                body, size);
        case MessageType::SetPassword:
            return sameAsBody(
                encodeSetPassword(request.tag, request.session, blockOf(request), request.level),
                body, size);
        case MessageType::Unlock:
            return sameAsBody(
                encodeUnlock(request.tag, request.session, blockOf(request), request.passwordKind),
                body, size);
        case MessageType::UnlockAndMount:
        case MessageType::DisablePassword:
            return sameAsBody(encodePasswordOperation(request.type, request.tag, request.session,
                                                      blockOf(request)),
                              body, size);
        case MessageType::Test:
        case MessageType::Status:
        case MessageType::Mount:
        case MessageType::UnlockWithGivenMaster:
            return sameAsBody(encodeSessionOperation(request.type, request.tag, request.session),
                              body, size);
        case MessageType::EraseUnit:
            return sameAsBody(encodeEraseUnit(request.tag, request.session, request.eraseMode),
                              body, size);
    }
    return false;
}

void checkRequest(const std::uint8_t* body, std::size_t size) {
    Request request;
    DecodeError error;
    if (!decodeRequest(body, size, request, error))
        return;
    const std::size_t block = request.block.size();
    if (block != 0 &&
        (block != plat::sat::kPasswordBlockSize || !carriesPasswordBlock(request.type)))
        std::abort();
    if (block == 0 && carriesPasswordBlock(request.type) &&
        request.type != MessageType::ErasePrepare)
        std::abort();
    if (!encodesBack(request, body, size))
        std::abort();
}

// A drive operation's answer encoded again from what was decoded.
void checkAnswer(const std::uint8_t* body, std::size_t size) {
    Answer answer;
    if (!decodeAnswer(body, size, answer))
        return;
    if (answer.drives.size() > kMaxDrives)
        std::abort();
    if (!(answer.type & kAnswerBit) || answer.type == kUnknownAnswer)
        return;
    const auto type = MessageType(answer.type & ~kAnswerBit);
    if (!isDriveOperation(type) && type != MessageType::Describe)
        return;
    std::vector<std::uint8_t> again = encodeCodeAnswer(type, answer.tag, answer.code);
    if (answer.full && type == MessageType::Describe)
        again = encodeDescribeAnswer(answer.tag, answer.code, answer.description);
    else if (answer.full && type == MessageType::Status)
        again = encodeStatusAnswer(answer.tag, answer.code, answer.status);
    else if (answer.full && type == MessageType::ErasePrepare)
        again = encodeErasePrepareAnswer(answer.tag, answer.code, answer.eraseTimeoutMs);
    else if (answer.full)
        std::abort();  // the others are the code alone
    if (!sameAsBody(again, body, size))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the bytes given, in a buffer of that size.
    std::vector<std::uint8_t> body(data, data + size);
    checkRequest(body.data(), body.size());
    checkAnswer(body.data(), body.size());
    return 0;
}
