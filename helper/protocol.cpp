/*
 * Frames and parses the helper protocol. A frame is a little-endian 32-bit body length followed by
 * the body, whose first byte is the message type and whose next four bytes are the tag. Encoders
 * build requests and answers through Writer, and those holding a master password or password block
 * go into SecretBytes, which is wiped on release. decodeRequest and decodeAnswer read bodies
 * through Reader, which stays failed after any short read and requires the body to end exactly
 * where the type's fields end. readFrame and writeFrame move whole frames over a descriptor and
 * retry interrupted calls.
 */
#include "helper/protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "sat/master_password.h"
#include "secret_pool.h"

namespace plat::helper {

// ---- SecretBytes ----------------------------------------------------------------------------

SecretBytes::SecretBytes(std::size_t capacity)
    : bytes_(static_cast<std::uint8_t*>(allocateSecret(capacity ? capacity : 1))),
      capacity_(capacity) {}

// The moved-from object is left with no buffer, so its destructor has nothing to release.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

// Releases and wipes this object's own buffer before taking the other's. A self-move leaves the
// object unchanged.
SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

SecretBytes::~SecretBytes() {
    release();
}

// A zero capacity was allocated as one byte by the constructor, so that same size is given back.
void SecretBytes::release() {
    if (bytes_)
        releaseSecret(bytes_, capacity_ ? capacity_ : 1);  // wipes
    bytes_ = nullptr;
    size_ = capacity_ = 0;
}

bool SecretBytes::append(const void* bytes, std::size_t count) {
    // size_ never exceeds capacity_, so this subtraction cannot wrap. With capacity 0, any
    // non-empty append fails even though one byte was allocated.
    if (count > capacity_ - size_)
        return false;
    if (count)
        std::memcpy(bytes_ + size_, bytes, count);
    size_ += count;
    return true;
}

// Wipes only the bytes in use and keeps the buffer and its capacity, so readFrame can reuse one
// body for every frame.
void SecretBytes::clear() {
    if (bytes_)
        explicit_bzero(bytes_, size_);
    size_ = 0;
}

// Relies on the enum order: every type from Test through EraseUnit counts, plus
// UnlockWithGivenMaster, which lies outside that range.
bool isDriveOperation(MessageType type) {
    return (type >= MessageType::Test && type <= MessageType::EraseUnit) ||
           type == MessageType::UnlockWithGivenMaster;
}

// ErasePrepare is listed, but its block is optional; decodeOperation reads a flag byte before it.
bool carriesPasswordBlock(MessageType type) {
    switch (type) {
        case MessageType::Unlock:
        case MessageType::UnlockAndMount:
        case MessageType::SetPassword:
        case MessageType::DisablePassword:
        case MessageType::ErasePrepare:
            return true;
        default:
            return false;
    }
}

namespace {

// ---- Writing --------------------------------------------------------------------------------

// Appends little-endian integers and strings to a frame, its length patched in at the end.
template <typename Buffer>
class Writer {
  public:
    // Reserves four bytes for the length; finish later overwrites them.
    explicit Writer(Buffer& out) : out_(out) { u32(0); }
    void u8(std::uint8_t v) { put(&v, 1); }
    void u16(std::uint16_t v) {
        std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        put(b, 2);
    }
    void u32(std::uint32_t v) {
        std::uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = std::uint8_t(v >> (8 * i));
        put(b, 4);
    }
    void u64(std::uint64_t v) {
        std::uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = std::uint8_t(v >> (8 * i));
        put(b, 8);
    }
    void bytes(const void* p, std::size_t n) { put(p, n); }
    // A string longer than kMaxStringBytes is cut to that many bytes rather than refused, and is
    // sent after a 16-bit length.
    void string(const std::string& s) {
        std::size_t n = s.size() < kMaxStringBytes ? s.size() : kMaxStringBytes;
        u16(std::uint16_t(n));
        put(s.data(), n);
    }
    // Fills in the length of the body.
    void finish() {
        // The length excludes its own four bytes. A frame holding only type and tag is 9 bytes
        // long, so 5 is written.
        std::uint32_t body = std::uint32_t(out_.size() - 4);
        for (int i = 0; i < 4; ++i) out_.data()[i] = std::uint8_t(body >> (8 * i));
    }

  private:
    void put(const void* p, std::size_t n);
    Buffer& out_;
};

template <>
void Writer<std::vector<std::uint8_t>>::put(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
}

template <>
void Writer<SecretBytes>::put(const void* p, std::size_t n) {
    // A SecretBytes never grows, so the capacity chosen by each encoder bounds the frame.
    out_.append(p, n);  // the frames written here are sized to fit
}

// Builds a request with no payload, used by ListDrives.
std::vector<std::uint8_t> simpleFrame(MessageType type, std::uint32_t tag) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.u8(std::uint8_t(type));
    w.u32(tag);
    w.finish();
    return out;
}

// ---- Reading --------------------------------------------------------------------------------

// Reads little-endian fields from a body; any read past its end fails and keeps failing.
class Reader {
  public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    // False after any failed read, so a body that was too short never passes as complete.
    bool atEnd() const { return ok_ && at_ == n_; }
    std::size_t left() const { return ok_ ? n_ - at_ : 0; }
    std::uint8_t u8() { return std::uint8_t(take(1)); }
    std::uint16_t u16() { return std::uint16_t(take(2)); }
    std::uint32_t u32() { return std::uint32_t(take(4)); }
    std::uint64_t u64() { return take(8); }
    const std::uint8_t* bytes(std::size_t n) {
        // Compares n with the bytes left instead of at_ + n with n_, so a huge n cannot wrap
        // around. Once ok_ is false, every later read returns null or 0.
        if (!ok_ || n > n_ - at_) {
            ok_ = false;
            return nullptr;
        }
        const std::uint8_t* at = p_ + at_;
        at_ += n;
        return at;
    }
    bool string(std::string& s, std::size_t maxBytes) {
        std::uint16_t n = u16();
        // The 16-bit length is checked against maxBytes before any bytes are taken, and a rejected
        // length also fails the reader.
        if (!ok_ || n > maxBytes)
            return ok_ = false;
        const std::uint8_t* b = bytes(n);
        if (!b)
            return false;
        s.assign(reinterpret_cast<const char*>(b), n);
        return true;
    }

  private:
    // Assembles the value little-endian, with byte i shifted by 8*i. A failed read gives 0, and
    // ok_ is already false.
    std::uint64_t take(std::size_t n) {
        const std::uint8_t* b = bytes(n);
        std::uint64_t v = 0;
        if (b)
            for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t(b[i]) << (8 * i);
        return v;
    }
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Relies on request types being numbered contiguously from Hello to UnlockWithGivenMaster.
bool knownRequestType(std::uint8_t type) {
    return type >= std::uint8_t(MessageType::Hello) &&
           type <= std::uint8_t(MessageType::UnlockWithGivenMaster);
}

// A path is accepted when it is non-empty, at most kMaxPathBytes long, starts with '/' and holds
// no NUL.
bool usablePath(const std::string& path) {
    return !path.empty() && path.size() <= kMaxPathBytes && path[0] == '/' &&
           path.find('\0') == std::string::npos;
}

bool decodeHello(Reader& r, Request& q) {
    q.version = r.u16();
    std::uint8_t given = r.u8();
    // The version must equal kProtocolVersion, and the master flag must be 0 or 1. Any other value
    // fails the whole hello.
    if (!r.ok() || q.version != kProtocolVersion || given > 1)
        return false;
    if (given) {
        const std::uint8_t* master = r.bytes(sat::MasterPassword::kSize);
        if (!master)
            return false;
        // The master is copied into secret memory sized exactly for it, so the append fits.
        q.master = SecretBytes(sat::MasterPassword::kSize);
        q.master.append(master, sat::MasterPassword::kSize);
    }
    std::uint16_t count = r.u16();
    // The device count is checked against kMaxDevices before any path is read. Each path is then a
    // length-prefixed string that must pass usablePath.
    if (!r.ok() || count > kMaxDevices)
        return false;
    q.devices.clear();
    for (std::uint16_t i = 0; i < count; ++i) {
        std::string path;
        if (!r.string(path, kMaxPathBytes) || !usablePath(path))
            return false;
        q.devices.push_back(std::move(path));
    }
    return r.atEnd();
}

// Reads a password block into secret memory; false when the body ends first.
bool readBlock(Reader& r, SecretBytes& block) {
    const std::uint8_t* bytes = r.bytes(sat::kPasswordBlockSize);
    if (!bytes)
        return false;
    // The move assignment releases and wipes any block the request already held.
    block = SecretBytes(sat::kPasswordBlockSize);
    block.append(bytes, sat::kPasswordBlockSize);
    return true;
}

// The payload of an operation on a session's drive.
bool decodeOperation(Reader& r, Request& q) {
    q.session = r.u32();
    // The block is emptied first, so a type that carries none ends with none. serveClient refuses
    // any request without the kPasswordBlock policy whose block is not empty.
    q.block = SecretBytes();
    if (q.type == MessageType::Unlock) {
        std::uint8_t identifier = r.u8();
        // Kinds numbered above Master are refused before the block is read.
        if (!r.ok() || identifier > std::uint8_t(sat::PasswordKind::Master))
            return false;
        q.passwordKind = sat::PasswordKind(identifier);
        if (!readBlock(r, q.block))
            return false;
    } else if (q.type == MessageType::SetPassword) {
        std::uint8_t level = r.u8();
        // Levels numbered above Maximum are refused.
        if (!r.ok() || level > std::uint8_t(sat::SecurityLevel::Maximum))
            return false;
        q.level = sat::SecurityLevel(level);
        if (!readBlock(r, q.block))
            return false;
    } else if (q.type == MessageType::ErasePrepare) {
        std::uint8_t given = r.u8();
        // The flag must be 0 or 1. With 1, a block must follow; with 0 the block stays empty, and
        // the erasePrepare handler then passes a null master.
        if (!r.ok() || given > 1 || (given && !readBlock(r, q.block)))
            return false;
    } else if (q.type == MessageType::EraseUnit) {
        std::uint8_t mode = r.u8();
        // Modes numbered above Enhanced are refused.
        if (!r.ok() || mode > std::uint8_t(sat::EraseMode::Enhanced))
            return false;
        q.eraseMode = sat::EraseMode(mode);
    } else if (carriesPasswordBlock(q.type) && !readBlock(r, q.block)) {
        return false;
    }
    // Trailing bytes after any payload fail the request instead of being ignored.
    return r.atEnd();
}

}  // namespace

// Applies the hello's path rules to the helper's own command-line disks. It returns a sentence
// about the first failing path, or an empty string when all pass.
std::string helloDevicesProblem(const std::vector<std::string>& devices) {
    if (devices.size() > kMaxDevices)
        return std::to_string(devices.size()) + " devices named, at most " +
               std::to_string(kMaxDevices) + " can be";
    for (const auto& path : devices) {
        if (usablePath(path))
            continue;
        if (path.size() > kMaxPathBytes)
            return "the device path " + path.substr(0, 40) + "... is " +
                   std::to_string(path.size()) + " bytes long, at most " +
                   std::to_string(kMaxPathBytes) + " can be";
        if (path.empty())
            return "a device path is empty";
        if (path.find('\0') != std::string::npos)
            return "a device path holds a NUL byte";
        // Reached only by a path that passes the other tests, so it lacks the leading '/'.
        return "the device path \"" + path + "\" is not absolute";
    }
    return {};
}

// ---- Encoding -------------------------------------------------------------------------------

SecretBytes encodeHello(std::uint32_t tag, const std::uint8_t* master,
                        const std::vector<std::string>& devices) {
    // The capacity is the largest body readFrame accepts plus the four length bytes. The frame is
    // secret memory because it may hold the master password.
    SecretBytes out(4 + kMaxRequestBody);
    Writer w(out);
    w.u8(std::uint8_t(MessageType::Hello));
    w.u32(tag);
    w.u16(kProtocolVersion);
    w.u8(master ? 1 : 0);
    if (master)
        w.bytes(master, sat::MasterPassword::kSize);
    w.u16(std::uint16_t(devices.size()));
    for (const auto& d : devices) w.string(d);
    w.finish();
    return out;
}

std::vector<std::uint8_t> encodeListDrives(std::uint32_t tag) {
    return simpleFrame(MessageType::ListDrives, tag);
}

// The drive index and connection type follow the tag, 32 bits each, in the order decodeRequest
// reads them.
std::vector<std::uint8_t> encodeOpen(std::uint32_t tag, std::uint32_t drive, std::uint32_t type) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.u8(std::uint8_t(MessageType::Open));
    w.u32(tag);
    w.u32(drive);
    w.u32(type);
    w.finish();
    return out;
}

std::vector<std::uint8_t> encodeClose(std::uint32_t tag, sat::SessionId session) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.u8(std::uint8_t(MessageType::Close));
    w.u32(tag);
    w.u32(session);
    w.finish();
    return out;
}

std::vector<std::uint8_t> encodeDescribe(std::uint32_t tag, std::uint32_t drive) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.u8(std::uint8_t(MessageType::Describe));
    w.u32(tag);
    w.u32(drive);
    w.finish();
    return out;
}

std::vector<std::uint8_t> encodeSessionOperation(MessageType type, std::uint32_t tag,
                                                 sat::SessionId session) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.u8(std::uint8_t(type));
    w.u32(tag);
    w.u32(session);
    w.finish();
    return out;
}

SecretBytes encodePasswordOperation(MessageType type, std::uint32_t tag, sat::SessionId session,
                                    const sat::PasswordBlock& block) {
    // Sized exactly for the length, type, tag, session and block. This is the layout
    // decodeOperation reads for UnlockAndMount and DisablePassword.
    SecretBytes out(4 + 1 + 4 + 4 + sat::kPasswordBlockSize);
    Writer w(out);
    w.u8(std::uint8_t(type));
    w.u32(tag);
    w.u32(session);
    w.bytes(block, sat::kPasswordBlockSize);
    w.finish();
    return out;
}

SecretBytes encodeUnlock(std::uint32_t tag, sat::SessionId session, const sat::PasswordBlock& block,
                         sat::PasswordKind kind) {
    // One byte larger than encodePasswordOperation: the password kind sits between the session and
    // the block, where decodeOperation expects it.
    SecretBytes out(4 + 1 + 4 + 4 + 1 + sat::kPasswordBlockSize);
    Writer w(out);
    w.u8(std::uint8_t(MessageType::Unlock));
    w.u32(tag);
    w.u32(session);
    w.u8(std::uint8_t(kind));
    w.bytes(block, sat::kPasswordBlockSize);
    w.finish();
    return out;
}

SecretBytes encodeSetPassword(std::uint32_t tag, sat::SessionId session,
                              const sat::PasswordBlock& block, sat::SecurityLevel level) {
    // The security level takes the same place the password kind takes in an unlock.
    SecretBytes out(4 + 1 + 4 + 4 + 1 + sat::kPasswordBlockSize);
    Writer w(out);
    w.u8(std::uint8_t(MessageType::SetPassword));
    w.u32(tag);
    w.u32(session);
    w.u8(std::uint8_t(level));
    w.bytes(block, sat::kPasswordBlockSize);
    w.finish();
    return out;
}

SecretBytes encodeErasePrepare(std::uint32_t tag, sat::SessionId session,
                               const sat::PasswordBlock* master) {
    // Sized for a block even when none is sent, so both cases fit.
    SecretBytes out(4 + 1 + 4 + 4 + 1 + sat::kPasswordBlockSize);
    Writer w(out);
    w.u8(std::uint8_t(MessageType::ErasePrepare));
    w.u32(tag);
    w.u32(session);
    w.u8(master ? 1 : 0);
    if (master)
        w.bytes(*master, sat::kPasswordBlockSize);
    w.finish();
    return out;
}

std::vector<std::uint8_t> encodeEraseUnit(std::uint32_t tag, sat::SessionId session,
                                          sat::EraseMode mode) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.u8(std::uint8_t(MessageType::EraseUnit));
    w.u32(tag);
    w.u32(session);
    w.u8(std::uint8_t(mode));
    w.finish();
    return out;
}

namespace {

// Every answer holds the request's type with kAnswerBit set, the echoed tag, the 32-bit code and
// then whatever fill writes. A close answer, for example, is a 9-byte body.
template <typename Fill>
std::vector<std::uint8_t> answerFrame(MessageType type, std::uint32_t tag, kern_return_t code,
                                      Fill fill) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.u8(std::uint8_t(type) | kAnswerBit);
    w.u32(tag);
    w.u32(std::uint32_t(code));
    fill(w);
    w.finish();
    return out;
}

}  // namespace

std::vector<std::uint8_t> encodeHelloAnswer(std::uint32_t tag, kern_return_t code) {
    return answerFrame(MessageType::Hello, tag, code, [](auto& w) { w.u16(kProtocolVersion); });
}

std::vector<std::uint8_t> encodeDrivesAnswer(std::uint32_t tag, kern_return_t code,
                                             const std::vector<sat::DriveInfo>& drives) {
    return answerFrame(MessageType::ListDrives, tag, code, [&](auto& w) {
        // At most kMaxDrives drives are listed, the limit decodeAnswer enforces, and any further
        // drives are left out.
        std::size_t count = drives.size() < kMaxDrives ? drives.size() : kMaxDrives;
        w.u16(std::uint16_t(count));
        for (std::size_t i = 0; i < count; ++i) {
            w.string(drives[i].name);
            w.string(drives[i].model);
            w.string(drives[i].serial);
        }
    });
}

std::vector<std::uint8_t> encodeOpenAnswer(std::uint32_t tag, kern_return_t code,
                                           sat::SessionId session) {
    return answerFrame(MessageType::Open, tag, code, [&](auto& w) { w.u32(session); });
}

std::vector<std::uint8_t> encodeCloseAnswer(std::uint32_t tag, kern_return_t code) {
    return answerFrame(MessageType::Close, tag, code, [](auto&) {});
}

std::vector<std::uint8_t> encodeCodeAnswer(MessageType type, std::uint32_t tag,
                                           kern_return_t code) {
    return answerFrame(type, tag, code, [](auto&) {});
}

std::vector<std::uint8_t> encodeStatusAnswer(std::uint32_t tag, kern_return_t code,
                                             const sat::SecurityStatusRecord& status) {
    // The status record is sent as raw bytes of its fixed size, which decodeAnswer reads back with
    // no length prefix.
    return answerFrame(MessageType::Status, tag, code,
                       [&](auto& w) { w.bytes(status.data(), status.size()); });
}

std::vector<std::uint8_t> encodeErasePrepareAnswer(std::uint32_t tag, kern_return_t code,
                                                   std::uint32_t eraseTimeoutMs) {
    return answerFrame(MessageType::ErasePrepare, tag, code,
                       [&](auto& w) { w.u32(eraseTimeoutMs); });
}

std::vector<std::uint8_t> encodeDescribeAnswer(std::uint32_t tag, kern_return_t code,
                                               const DriveDescription& description) {
    // The field order must match decodeAnswer's Describe case.
    return answerFrame(MessageType::Describe, tag, code, [&](auto& w) {
        w.string(description.model);
        w.string(description.serial);
        w.u64(description.capacityBytes);
        w.u16(description.securityWord);
        w.u16(description.eraseTimeWord);
        w.u16(description.enhancedEraseTimeWord);
    });
}

std::vector<std::uint8_t> encodeRefusal(std::uint8_t requestType, std::uint32_t tag) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    // A refusal always carries kIOReturnBadArgument and no fields. A type that is not a known
    // request is answered as kUnknownAnswer, so the client still matches it by tag.
    w.u8(knownRequestType(requestType) ? std::uint8_t(requestType | kAnswerBit) : kUnknownAnswer);
    w.u32(tag);
    w.u32(std::uint32_t(kIOReturnBadArgument));
    w.finish();
    return out;
}

// ---- Decoding -------------------------------------------------------------------------------

bool decodeRequest(const std::uint8_t* body, std::size_t size, Request& request,
                   DecodeError& error) {
    // The error starts empty. It gains the tag once the header is read, and the type only once the
    // type is known, so serveClient can refuse with whatever was read.
    error = DecodeError{};
    Reader r(body, size);
    std::uint8_t type = r.u8();
    std::uint32_t tag = r.u32();
    if (!r.ok())
        return false;
    error.tag = tag;
    if (!knownRequestType(type))
        return false;
    error.type = type;
    request.type = MessageType(type);
    request.tag = tag;
    // Types with fixed payloads are read here, and every other type is a session operation.
    switch (request.type) {
        case MessageType::Hello:
            return decodeHello(r, request);
        case MessageType::ListDrives:
            return r.atEnd();
        case MessageType::Open:
            request.drive = r.u32();
            request.connectionType = r.u32();
            return r.atEnd();
        case MessageType::Close:
            request.session = r.u32();
            return r.atEnd();
        case MessageType::Describe:
            request.drive = r.u32();
            return r.atEnd();
        default:
            return decodeOperation(r, request);
    }
}

bool decodeAnswer(const std::uint8_t* body, std::size_t size, Answer& answer) {
    Reader r(body, size);
    answer = Answer{};
    answer.type = r.u8();
    answer.tag = r.u32();
    answer.code = kern_return_t(r.u32());
    if (!r.ok())
        return false;
    // An answer to an unknown type holds only the header and the code.
    if (answer.type == kUnknownAnswer)
        return r.atEnd();
    // full records whether fields follow the code. Each case below also accepts an answer that
    // stops at the code, as a refusal does.
    answer.full = !r.atEnd();
    // The type must carry the answer bit and must name a known request once that bit is removed.
    if (!(answer.type & kAnswerBit) || !knownRequestType(answer.type & ~kAnswerBit))
        return false;
    switch (MessageType(answer.type & ~kAnswerBit)) {
        case MessageType::Hello:
            if (r.atEnd())
                return true;  // a refusal carries the code alone
            answer.version = r.u16();
            return r.atEnd();
        case MessageType::ListDrives: {
            if (r.atEnd())
                return true;
            std::uint16_t count = r.u16();
            // The count is bounded before any drive is read, so a corrupt count cannot make the
            // loop run long.
            if (!r.ok() || count > kMaxDrives)
                return false;
            for (std::uint16_t i = 0; i < count; ++i) {
                sat::DriveInfo info;
                if (!r.string(info.name, kMaxStringBytes) ||
                    !r.string(info.model, kMaxStringBytes) ||
                    !r.string(info.serial, kMaxStringBytes))
                    return false;
                answer.drives.push_back(std::move(info));
            }
            return r.atEnd();
        }
        case MessageType::Open:
            if (r.atEnd())
                return true;
            answer.session = r.u32();
            return r.atEnd();
        case MessageType::Status: {
            if (r.atEnd())
                return true;
            // The status record is read at its fixed size.
            const std::uint8_t* status = r.bytes(answer.status.size());
            if (!status)
                return false;
            std::memcpy(answer.status.data(), status, answer.status.size());
            return r.atEnd();
        }
        case MessageType::ErasePrepare:
            if (r.atEnd())
                return true;
            answer.eraseTimeoutMs = r.u32();
            return r.atEnd();
        case MessageType::Describe: {
            if (r.atEnd())
                return true;
            DriveDescription& d = answer.description;
            if (!r.string(d.model, kMaxStringBytes) || !r.string(d.serial, kMaxStringBytes))
                return false;
            d.capacityBytes = r.u64();
            d.securityWord = r.u16();
            d.eraseTimeWord = r.u16();
            d.enhancedEraseTimeWord = r.u16();
            return r.atEnd();
        }
        default:
            return r.atEnd();  // the code alone
    }
}

// ---- Frames ---------------------------------------------------------------------------------

bool writeFrame(int fd, const std::uint8_t* frame, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A descriptor that is not a socket
        // fails with ENOTSOCK, and the same bytes then go through write. Partial writes loop until
        // everything is sent.
        ssize_t n = ::send(fd, frame, size, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd, frame, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        frame += n;
        size -= std::size_t(n);
    }
    return true;
}

namespace {

// Reads exactly n bytes; 1 done, 0 end of stream before any byte, -1 error or a cut-off read.
int readExactly(int fd, std::uint8_t* into, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, into + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        // End of stream is a clean end only before the first byte; in the middle of a read it
        // counts as an error.
        if (r == 0)
            return got == 0 ? 0 : -1;
        got += std::size_t(r);
    }
    return 1;
}

// space supplies n writable bytes in the body, or null when it cannot.
template <typename Body>
ReadResult readFrameInto(int fd, std::uint32_t maxBody, Body& body,
                         std::uint8_t* (*space)(Body&, std::size_t)) {
    std::uint8_t length[4];
    int r = readExactly(fd, length, 4);
    if (r == 0)
        return ReadResult::End;
    if (r < 0)
        return ReadResult::Error;
    // The length is little-endian, so bytes 05 00 00 00 give n = 5.
    std::uint32_t n = std::uint32_t(length[0]) | std::uint32_t(length[1]) << 8 |
                      std::uint32_t(length[2]) << 16 | std::uint32_t(length[3]) << 24;
    // Empty and oversized bodies are both reported as TooLong, before any body byte is read.
    if (n == 0 || n > maxBody)
        return ReadResult::TooLong;
    std::uint8_t* into = space(body, n);
    if (!into)
        return ReadResult::TooLong;
    return readExactly(fd, into, n) == 1 ? ReadResult::Frame : ReadResult::Error;
}

}  // namespace

ReadResult readFrame(int fd, std::uint32_t maxBody, SecretBytes& body) {
    // Wipes the previous frame's body before reading the next.
    body.clear();
    return readFrameInto<SecretBytes>(fd, maxBody, body, [](SecretBytes& b, std::size_t n) {
        // A secret body cannot grow, so a frame larger than its capacity is TooLong even when it
        // fits within maxBody.
        if (n > b.capacity())
            return static_cast<std::uint8_t*>(nullptr);
        std::uint8_t zeros[64] = {};
        // Fills the body to n by appending zeros in 64-byte pieces; for n = 150 that is 64, 64,
        // then 22.
        for (std::size_t done = 0; done < n; done += sizeof zeros)
            b.append(zeros, n - done < sizeof zeros ? n - done : sizeof zeros);
        return b.data();
    });
}

ReadResult readFrame(int fd, std::uint32_t maxBody, std::vector<std::uint8_t>& body) {
    body.clear();
    return readFrameInto<std::vector<std::uint8_t>>(
        fd, maxBody, body, [](std::vector<std::uint8_t>& b, std::size_t n) {
            // A vector body is resized to exactly n bytes.
            b.resize(n);
            return b.data();
        });
}

}  // namespace plat::helper
