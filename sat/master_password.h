// The drive's master password, which secure erase needs: read once from the file named on the
// command line, kept in locked memory and wiped when dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace plat::sat {

class MasterPassword {
  public:
    static constexpr std::size_t kSize = 32;

    MasterPassword() = default;  // none given
    // The password bytes as given (at most kSize), zero-padded.
    MasterPassword(const std::uint8_t* bytes, std::size_t size);
    MasterPassword(MasterPassword&& other) noexcept;
    MasterPassword& operator=(MasterPassword&& other) noexcept;
    MasterPassword(const MasterPassword&) = delete;
    MasterPassword& operator=(const MasterPassword&) = delete;
    ~MasterPassword();

    bool present() const { return bytes_ != nullptr; }
    // kSize bytes; only when present.
    const std::uint8_t* bytes() const { return bytes_; }

  private:
    std::uint8_t* bytes_ = nullptr;
};

// A master password file that cannot be used: the file and what is wrong, for a person.
struct MasterPasswordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the master password file: a regular file (not a symbolic link, and opened without
// waiting, so that a fifo cannot hold the start-up), owned by the real user running the
// utility, that neither group nor others may access (as ssh asks of a private key), holding at
// most 32 bytes, taken as they are; one trailing line end, LF or CR LF, is dropped. The bytes
// pass only through locked memory.
MasterPassword readMasterPasswordFile(const std::string& path);

}  // namespace plat::sat
