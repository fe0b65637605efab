#include "sat/master_password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "secret_pool.h"

namespace plat::sat {

MasterPassword::MasterPassword(const std::uint8_t* bytes, std::size_t size) {
    bytes_ = static_cast<std::uint8_t*>(allocateSecret(kSize));
    explicit_bzero(bytes_, kSize);
    std::memcpy(bytes_, bytes, size < kSize ? size : kSize);
}

MasterPassword::MasterPassword(MasterPassword&& other) noexcept : bytes_(other.bytes_) {
    other.bytes_ = nullptr;
}

MasterPassword& MasterPassword::operator=(MasterPassword&& other) noexcept {
    if (this != &other) {
        releaseSecret(bytes_, kSize);
        bytes_ = other.bytes_;
        other.bytes_ = nullptr;
    }
    return *this;
}

MasterPassword::~MasterPassword() {
    releaseSecret(bytes_, kSize);
}

namespace {

// Locked scratch space for what the file holds, wiped when it goes.
struct Scratch {
    static constexpr std::size_t kSize = 64;
    std::uint8_t* bytes = static_cast<std::uint8_t*>(allocateSecret(kSize));
    ~Scratch() { releaseSecret(bytes, kSize); }
};

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// Whether a file of owner uid is the person's: the real user's, or, for a utility run through
// sudo (the real user root), the file of the person who ran sudo.
bool ownedByThePerson(uid_t owner) {
    if (owner == getuid())
        return true;
    const char* sudoUid = getuid() == 0 ? std::getenv("SUDO_UID") : nullptr;
    if (!sudoUid || !*sudoUid)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long person = std::strtoul(sudoUid, &end, 10);
    return errno == 0 && *end == '\0' && person == owner;
}

}  // namespace

MasterPassword readMasterPasswordFile(const std::string& path) {
    const std::string name = "the master password file " + path;
    // O_NONBLOCK: a fifo or a device named here must not hold the start-up; O_NOFOLLOW: the
    // file itself, not where a link someone else may change points.
    FileDescriptor file{
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)};
    if (file.fd < 0 && errno == ELOOP)
        throw MasterPasswordError(name + " is a symbolic link: name the file itself");
    if (file.fd < 0)
        throw MasterPasswordError("cannot open " + name + ": " + std::strerror(errno));
    struct stat info;
    if (fstat(file.fd, &info) != 0)
        throw MasterPasswordError("cannot read " + name + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw MasterPasswordError(name + " is not a regular file");
    if (!ownedByThePerson(info.st_uid)) {
        throw MasterPasswordError(name + " belongs to user " + std::to_string(info.st_uid) +
                                  ", not to the user running Zantrel Unlock (" +
                                  std::to_string(getuid()) + ")");
    }
    if (info.st_mode & 077) {
        throw MasterPasswordError("permissions " + octal(info.st_mode) + " of " + name +
                                  " are too open: group and others must have no access to it "
                                  "(chmod 600 " +
                                  path + ")");
    }

    Scratch scratch;
    std::size_t length = 0;
    while (length < Scratch::kSize) {
        ssize_t got = ::read(file.fd, scratch.bytes + length, Scratch::kSize - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw MasterPasswordError("cannot read " + name + ": " + std::strerror(errno));
        if (got == 0)
            break;
        length += std::size_t(got);
    }
    if (length > 0 && scratch.bytes[length - 1] == '\n') {
        --length;
        if (length > 0 && scratch.bytes[length - 1] == '\r')
            --length;  // a file saved with Windows line ends
    }
    if (length > MasterPassword::kSize)
        throw MasterPasswordError(name + " holds more than 32 bytes");
    if (length == 0)
        throw MasterPasswordError(name + " is empty");
    return MasterPassword(scratch.bytes, length);
}

}  // namespace plat::sat
