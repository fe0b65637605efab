// The protocol between the utility and its privileged helper (zantrel-unlock-helper): one
// client, one stream socket, requests answered in any order, each answer carrying the tag of
// its request. Every integer is little-endian and of fixed width; a string is a u16 length and
// that many bytes (no NUL).
//
//   frame      u32 body length, then the body: u8 type, u32 tag, the payload of the type
//              requests at most kMaxRequestBody bytes, answers at most kMaxAnswerBody
//
//   type  request        payload                                      answer (type | 0x80)
//   ----  -------------  -------------------------------------------  -----------------------
//   0x01  hello          u16 version (kProtocolVersion)               u32 code, u16 version
//                        u8 master password given (0 or 1)
//                        [32 bytes master password, when given]
//                        u16 device count (0: discovery, at most 16)
//                        each: string path (absolute, 1..240 bytes)
//   0x02  list drives    (none)                                       u32 code, u16 count,
//                                                                     each: string name,
//                                                                     string model,
//                                                                     string serial
//   0x03  open           u32 drive (its index in the list)            u32 code, u32 session
//                        u32 connection type
//   0x04  close          u32 session                                  u32 code
//   0x05  call           u32 session                                  u32 code,
//                        u8 selector (0..8)                           u32 delivered count,
//                        u8 form (0 scalarI_scalarO,                  u32 erase timeout (ms),
//                        1 scalarI_structureO, 2 structureI_          the delivered bytes, or
//                        structureO)                                  u64 scalars
//                        u32 input count (bytes or scalars)
//                        u32 output capacity (bytes or scalars)
//                        the input: bytes, or u64 scalars
//
// The erase timeout of a call's answer is, after a successful erase prepare, how long the
// driver lets that drive's erase unit run (its own estimate, twice, and ten minutes; 24 hours
// without one): the client waits that long, and a margin, for the erase unit's answer. Every
// other answer has 0 there.
//
// The helper takes hello first and only once; a list, open, close or call before it is refused.
// A call must have its selector's form and sizes (ata/call_shapes.h) and name a session the
// helper gave out and has not closed. Whatever fails a check is answered with
// kIOReturnBadArgument (a message of unknown type with type 0x80) and nothing is done; a frame
// whose length is out of bounds is answered that way too, and then the helper ends, since the
// stream can no longer be read in step. The password blocks (the master password of hello, the
// input of a call) pass only through memory from plat::allocateSecret, wiped after use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge_driver.h"
#include "return_codes.h"
#include "sat/drive_service.h"

namespace plat::helper {

inline constexpr std::uint16_t kProtocolVersion = 2;
inline constexpr std::uint32_t kMaxRequestBody = 4092;  // a frame fits a 4 KiB secret block
inline constexpr std::uint32_t kMaxAnswerBody = 65536;
inline constexpr std::size_t kMaxDevices = 16;
inline constexpr std::size_t kMaxPathBytes = 240;
inline constexpr std::size_t kMaxDrives = 64;
inline constexpr std::size_t kMaxStringBytes = 255;
inline constexpr std::uint32_t kMaxCallBytes = 32;   // the largest input or output of a call
inline constexpr std::uint32_t kMaxCallScalars = 4;  // scalars in or out

enum class MessageType : std::uint8_t {
    Hello = 0x01,
    ListDrives = 0x02,
    Open = 0x03,
    Close = 0x04,
    Call = 0x05,
};
inline constexpr std::uint8_t kAnswerBit = 0x80;
inline constexpr std::uint8_t kUnknownAnswer = 0x80;

// Bytes in memory from plat::allocateSecret, wiped when released; never copied.
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t capacity);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes();

    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    // Appends; false (and nothing written) beyond the capacity.
    bool append(const void* bytes, std::size_t count);
    void clear();

  private:
    void release();
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A request as the helper reads it. Fields not of its type stay as they are.
struct Request {
    MessageType type = MessageType::Hello;
    std::uint32_t tag = 0;
    // hello
    std::uint16_t version = 0;
    SecretBytes master;  // 32 bytes when given, else empty
    std::vector<std::string> devices;
    // open
    std::uint32_t drive = 0;
    std::uint32_t connectionType = 0;
    // close, call
    sat::SessionId session = 0;
    // call
    int selector = 0;
    CallForm form = CallForm::ScalarIScalarO;
    std::uint32_t inputCount = 0;
    std::uint32_t outputCapacity = 0;
    SecretBytes input;                   // structure input (bytes)
    std::vector<std::uint64_t> scalars;  // scalar input
};

// An answer as the client reads it.
struct Answer {
    std::uint8_t type = 0;  // the request's type | kAnswerBit, or kUnknownAnswer
    std::uint32_t tag = 0;
    kern_return_t code = kIOReturnSuccess;
    bool full = false;                      // more than the code: not a refusal
    std::uint16_t version = 0;              // hello
    std::vector<sat::DriveInfo> drives;     // list drives
    sat::SessionId session = 0;             // open
    std::uint32_t delivered = 0;            // call
    std::uint32_t eraseTimeoutMs = 0;       // call: erase prepare's, else 0
    std::vector<std::uint8_t> output;       // call, structure output
    std::vector<std::uint64_t> outScalars;  // call, scalar output
};

// Whether the form's input, and its output, are scalars.
bool scalarInput(CallForm form);
bool scalarOutput(CallForm form);

// ---- Encoding: whole frames, length first ---------------------------------------------------

// The hello frame; master null for none. Into secret memory, since it may hold the password.
SecretBytes encodeHello(std::uint32_t tag, const std::uint8_t* master,
                        const std::vector<std::string>& devices);
std::vector<std::uint8_t> encodeListDrives(std::uint32_t tag);
std::vector<std::uint8_t> encodeOpen(std::uint32_t tag, std::uint32_t drive, std::uint32_t type);
std::vector<std::uint8_t> encodeClose(std::uint32_t tag, sat::SessionId session);
// A method call: the input (call.inputCount bytes or u64 scalars) and the output capacity
// (*call.outputCount, 0 when null). Into secret memory: the input may be a password block.
SecretBytes encodeCall(std::uint32_t tag, sat::SessionId session, const MethodCall& call);

std::vector<std::uint8_t> encodeHelloAnswer(std::uint32_t tag, kern_return_t code);
std::vector<std::uint8_t> encodeDrivesAnswer(std::uint32_t tag, kern_return_t code,
                                             const std::vector<sat::DriveInfo>& drives);
std::vector<std::uint8_t> encodeOpenAnswer(std::uint32_t tag, kern_return_t code,
                                           sat::SessionId session);
std::vector<std::uint8_t> encodeCloseAnswer(std::uint32_t tag, kern_return_t code);
// The answer to a call: `delivered` bytes or scalars of `output` in the call's output form, and
// the erase timeout (erase prepare's answer; 0 for every other call).
std::vector<std::uint8_t> encodeCallAnswer(std::uint32_t tag, kern_return_t code, CallForm form,
                                           const void* output, std::uint32_t delivered,
                                           std::uint32_t eraseTimeoutMs = 0);
// The refusal of a message: its type | kAnswerBit when known (else kUnknownAnswer), its tag
// when it could be read (else 0), kIOReturnBadArgument.
std::vector<std::uint8_t> encodeRefusal(std::uint8_t requestType, std::uint32_t tag);

// Whether the devices fit hello (at most kMaxDevices paths, each absolute, of 1 to
// kMaxPathBytes bytes, without a NUL): empty when they do, else what is wrong, in words.
std::string helloDevicesProblem(const std::vector<std::string>& devices);

// ---- Decoding: one frame's body (the bytes after the length) ---------------------------------

// What a decoded request is checked against beyond its own bytes.
struct DecodeContext {
    bool helloDone = false;
    std::size_t driveCount = 0;
    // Whether the helper gave out this session and has not closed it.
    bool (*sessionOpen)(const void* owner, sat::SessionId session) = nullptr;
    const void* owner = nullptr;
};

// What a request that fails a check gives: the type byte and tag to answer with.
struct DecodeError {
    std::uint8_t type = kUnknownAnswer;
    std::uint32_t tag = 0;
    // A second hello: one client, one session, so the conversation ends with the refusal.
    bool endsConversation = false;
};

// Decodes and checks one request; on failure fills `error` and returns false.
bool decodeRequest(const std::uint8_t* body, std::size_t size, const DecodeContext& context,
                   Request& request, DecodeError& error);

// Decodes one answer; false when it does not parse. A call answer is checked against the
// call's form and capacity by the caller.
bool decodeAnswer(const std::uint8_t* body, std::size_t size, Answer& answer);

// ---- Frames on a descriptor -----------------------------------------------------------------

// Writes the whole frame (retrying short writes and EINTR, without SIGPIPE); false on failure.
bool writeFrame(int fd, const std::uint8_t* frame, std::size_t size);

enum class ReadResult { Frame, End, TooLong, Error };
// Reads one frame's body into `body` (cleared first; capacity at least maxBody). End: the peer
// closed the stream at a frame boundary; TooLong: the length was 0 or above maxBody.
ReadResult readFrame(int fd, std::uint32_t maxBody, SecretBytes& body);
ReadResult readFrame(int fd, std::uint32_t maxBody, std::vector<std::uint8_t>& body);

}  // namespace plat::helper
