// The protocol between the utility and its privileged helper (zantrel-unlock-helper): one
// client, one stream socket, requests answered in any order, each answer carrying the tag of
// its request. Every integer is little-endian and of fixed width; a string is a u16 length and
// that many bytes (no NUL); a block is a password block of exactly 32 bytes.
//
//   frame      u32 body length, then the body: u8 type, u32 tag, the payload of the type
//              requests at most kMaxRequestBody bytes, answers at most kMaxAnswerBody
//
//   type  request           payload                                   answer (type | 0x80)
//   ----  ----------------  ----------------------------------------  ----------------------
//   0x01  hello             u16 version (kProtocolVersion)            u32 code, u16 version
//                           u8 master password given (0 or 1)
//                           [block: master password, when given]
//                           u16 device count (0: discovery, at most 16)
//                           each: string path (absolute, 1..240 bytes)
//   0x02  list drives       (none)                                    u32 code, u16 count,
//                                                                     each: string name,
//                                                                     string model,
//                                                                     string serial
//   0x03  open              u32 drive (its index in the list)         u32 code, u32 session
//                           u32 connection type
//   0x04  close             u32 session                               u32 code
//   0x05  test              u32 session                               u32 code
//   0x06  status            u32 session                               u32 code, 12 bytes: the
//                                                                     security status record
//                                                                     (zero unless success)
//   0x07  unlock            u32 session, u8 identifier (0 user,       u32 code
//                           1 master), block: that password
//   0x08  unlock and mount  u32 session, block: user password         u32 code
//   0x09  set password      u32 session, u8 level (0 high,            u32 code
//                           1 maximum), block: user password
//   0x0a  disable password  u32 session, block: user password         u32 code
//   0x0b  mount             u32 session                               u32 code
//   0x0c  erase prepare     u32 session                               u32 code,
//                           u8 master password given (0 or 1)         u32 erase timeout (ms)
//                           [block: master password, when given]
//   0x0d  erase unit        u32 session, u8 mode (0 normal,           u32 code
//                           1 enhanced)
//   0x0e  describe          u32 drive (its index in the list)         u32 code, string model,
//                                                                     string serial,
//                                                                     u64 capacity in bytes,
//                                                                     u16 IDENTIFY word 128,
//                                                                     u16 word 89, u16 word 90
//   0x0f  unlock with the   u32 session                               u32 code
//         given master
//
// Each answer has that one shape; a refusal (below) is the code alone. The erase timeout of
// erase prepare's answer is, after a success, how long the driver lets that drive's erase unit
// run (its own estimate, twice, and ten minutes; 24 hours without one): the client waits that
// long, and a margin, for the erase unit's answer. A failed erase prepare answers 0 there.
//
// The helper takes hello first and only once; anything else before it is refused. Every
// message from test to erase unit, and unlock with the given master, must name a session the helper
// gave out and has not closed; describe (for the drive list: IDENTIFY DEVICE alone, on no session)
// names a drive of the list. Whatever fails a check is answered with kIOReturnBadArgument (a
// message of unknown type with type 0x80) and nothing is done; a frame whose length is out of
// bounds is answered that way too, and then the helper ends, since the stream can no longer be read
// in step; so does a second hello. The password blocks pass only through memory from
// plat::allocateSecret, wiped after use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "return_codes.h"
#include "sat/drive_service.h"

namespace plat::helper {

inline constexpr std::uint16_t kProtocolVersion = 4;
inline constexpr std::uint32_t kMaxRequestBody = 4092;  // a frame fits a 4 KiB secret block
inline constexpr std::uint32_t kMaxAnswerBody = 65536;
inline constexpr std::size_t kMaxDevices = 16;
inline constexpr std::size_t kMaxPathBytes = 240;
inline constexpr std::size_t kMaxDrives = 64;
inline constexpr std::size_t kMaxStringBytes = 255;

enum class MessageType : std::uint8_t {
    Hello = 0x01,
    ListDrives = 0x02,
    Open = 0x03,
    Close = 0x04,
    Test = 0x05,
    Status = 0x06,
    Unlock = 0x07,
    UnlockAndMount = 0x08,
    SetPassword = 0x09,
    DisablePassword = 0x0a,
    Mount = 0x0b,
    ErasePrepare = 0x0c,
    EraseUnit = 0x0d,
    Describe = 0x0e,
    UnlockWithGivenMaster = 0x0f,  // SECURITY UNLOCK with the master password of hello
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
    // open, describe
    std::uint32_t drive = 0;
    std::uint32_t connectionType = 0;
    // close and every operation on a drive
    sat::SessionId session = 0;
    // unlock: the password block its identifier names; unlock and mount, set and disable
    // password: the user password block; erase prepare: the master password block when given,
    // else empty
    SecretBytes block;
    // unlock
    sat::PasswordKind passwordKind = sat::PasswordKind::User;
    // set password
    sat::SecurityLevel level = sat::SecurityLevel::High;
    // erase unit
    sat::EraseMode eraseMode = sat::EraseMode::Normal;
};

// An answer as the client reads it.
struct Answer {
    std::uint8_t type = 0;  // the request's type | kAnswerBit, or kUnknownAnswer
    std::uint32_t tag = 0;
    kern_return_t code = kIOReturnSuccess;
    bool full = false;                   // more than the code: not a refusal
    std::uint16_t version = 0;           // hello
    std::vector<sat::DriveInfo> drives;  // list drives
    sat::SessionId session = 0;          // open
    sat::SecurityStatusRecord status{};  // status
    std::uint32_t eraseTimeoutMs = 0;    // erase prepare
    DriveDescription description;        // describe
};

// Whether the type is one of the requests on a session's drive (from test to erase unit, and
// unlock with the given master); and
// whether its request carries a password block (always, or for erase prepare when given).
bool isDriveOperation(MessageType type);
bool carriesPasswordBlock(MessageType type);

// ---- Encoding: whole frames, length first ---------------------------------------------------

// The hello frame; master null for none. Into secret memory, since it may hold the password.
SecretBytes encodeHello(std::uint32_t tag, const std::uint8_t* master,
                        const std::vector<std::string>& devices);
std::vector<std::uint8_t> encodeListDrives(std::uint32_t tag);
std::vector<std::uint8_t> encodeOpen(std::uint32_t tag, std::uint32_t drive, std::uint32_t type);
std::vector<std::uint8_t> encodeClose(std::uint32_t tag, sat::SessionId session);
std::vector<std::uint8_t> encodeDescribe(std::uint32_t tag, std::uint32_t drive);
// Test, status, mount or unlock with the given master: the session alone.
std::vector<std::uint8_t> encodeSessionOperation(MessageType type, std::uint32_t tag,
                                                 sat::SessionId session);
// Unlock and mount or disable password: the session and the block, into secret memory.
// Unlock: the session, the identifier (user or master), the block, into secret memory.
SecretBytes encodeUnlock(std::uint32_t tag, sat::SessionId session, const sat::PasswordBlock& block,
                         sat::PasswordKind kind);
SecretBytes encodePasswordOperation(MessageType type, std::uint32_t tag, sat::SessionId session,
                                    const sat::PasswordBlock& block);
// Erase prepare with the master password block (null: none), into secret memory.
// Set password: the session, the level, the user password block.
SecretBytes encodeSetPassword(std::uint32_t tag, sat::SessionId session,
                              const sat::PasswordBlock& block, sat::SecurityLevel level);
SecretBytes encodeErasePrepare(std::uint32_t tag, sat::SessionId session,
                               const sat::PasswordBlock* master);
// Erase unit: the session and the mode.
std::vector<std::uint8_t> encodeEraseUnit(std::uint32_t tag, sat::SessionId session,
                                          sat::EraseMode mode);

std::vector<std::uint8_t> encodeHelloAnswer(std::uint32_t tag, kern_return_t code);
std::vector<std::uint8_t> encodeDrivesAnswer(std::uint32_t tag, kern_return_t code,
                                             const std::vector<sat::DriveInfo>& drives);
std::vector<std::uint8_t> encodeOpenAnswer(std::uint32_t tag, kern_return_t code,
                                           sat::SessionId session);
std::vector<std::uint8_t> encodeCloseAnswer(std::uint32_t tag, kern_return_t code);
// The answer of a request whose answer is the code alone (close, and the drive operations but
// status and erase prepare).
std::vector<std::uint8_t> encodeCodeAnswer(MessageType type, std::uint32_t tag, kern_return_t code);
// The status answer: the record as given (the helper sends zeros unless success).
std::vector<std::uint8_t> encodeStatusAnswer(std::uint32_t tag, kern_return_t code,
                                             const sat::SecurityStatusRecord& status);
std::vector<std::uint8_t> encodeErasePrepareAnswer(std::uint32_t tag, kern_return_t code,
                                                   std::uint32_t eraseTimeoutMs);
// The describe answer: the description as given (the helper sends an empty one unless
// success).
std::vector<std::uint8_t> encodeDescribeAnswer(std::uint32_t tag, kern_return_t code,
                                               const DriveDescription& description);
// The refusal of a message: its type | kAnswerBit when known (else kUnknownAnswer), its tag
// when it could be read (else 0), kIOReturnBadArgument.
std::vector<std::uint8_t> encodeRefusal(std::uint8_t requestType, std::uint32_t tag);

// Whether the devices fit hello (at most kMaxDevices paths, each absolute, of 1 to
// kMaxPathBytes bytes, without a NUL): empty when they do, else what is wrong, in words.
std::string helloDevicesProblem(const std::vector<std::string>& devices);

// ---- Decoding: one frame's body (the bytes after the length) ---------------------------------

// The type byte and tag to answer a request that does not decode with.
struct DecodeError {
    std::uint8_t type = kUnknownAnswer;  // the request's type when it is a known one
    std::uint32_t tag = 0;
};

// Decodes one request: a known type with exactly its payload (hello: of this version, with
// usable device paths). On failure fills `error` and returns false. Whether the request may
// come now (hello first, a session given out) is the helper's to check.
bool decodeRequest(const std::uint8_t* body, std::size_t size, Request& request,
                   DecodeError& error);

// Decodes one answer, in the one shape of its type or as the code alone; false when it does
// not parse.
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
