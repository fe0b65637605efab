// A made-up host for the SAT driver: device nodes that exist only here, each with an ATA
// drive behind a USB bridge that answers SG_IO the way the test sets it up. No system call
// reaches a real device.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sat/sg_transport.h"

namespace zt::test {

// One ATA drive behind one bridge.
struct FakeDrive {
    std::string path;
    // The node: open(2) fails with openError; with O_EXCL with exclusiveError.
    int openError = 0;
    int exclusiveError = 0;
    // st_rdev of the node; 0 gives 8:16 times the drive's place in the list plus one.
    dev_t device = 0;
    // Another program holds the node's block-device lock: flock LOCK_EX fails.
    bool lockedElsewhere = false;
    // The bridge: which pass-through blocks it takes, the sense format it answers in,
    // and whether it returns the registers (on CK_COND and on errors) at all.
    bool takes16 = true;
    bool takes12 = true;
    bool descriptorSense = true;
    bool returnsRegisters = true;
    bool hidesErrors = false;  // answers GOOD whatever the drive did
    // A command carried out with CK_COND set is answered CHECK CONDITION, RECOVERED ERROR, in
    // descriptor format without the ATA Status Return descriptor.
    bool successWithoutRegisters = false;
    int sgIoError = 0;  // SG_IO itself fails with this errno
    // The drive's security state.
    std::array<std::uint8_t, 32> user{};
    std::array<std::uint8_t, 32> master{};
    bool supported = true;
    bool enabled = false;
    bool locked = false;
    bool frozen = false;
    int attemptsLeft = 5;
    std::uint16_t word85 = 0x4000;  // bit 1 follows `enabled` unless overridden
    std::uint16_t word89 = 0;
    std::string model = "FAKE DISK";
    std::string serial = "S123";
    bool erasePrepared = false;
    bool erased = false;
    kern_return_t mountResult = 0;
    int mounts = 0;
};

// One SG_IO the driver sent.
struct SentCommand {
    std::string path;
    std::vector<std::uint8_t> cdb;
    std::vector<std::uint8_t> dataOut;  // the data-out block, when there was one
    int direction = 0;                  // SG_DXFER_*
    std::uint32_t length = 0;
    std::uint32_t timeoutMs = 0;
    bool exclusive = false;  // sent on a descriptor opened with O_EXCL
    bool locked = false;     // sent on a descriptor holding the block-device lock
};

class FakeSatHost : public plat::sat::HostCalls {
  public:
    std::vector<FakeDrive> drives;
    std::vector<SentCommand> sent;
    std::vector<std::pair<std::string, int>> opens;  // path and flags of every open
    int openDescriptors = 0;
    // What reached the nodes, in order: "open rw", "open rw excl", "close rw", "lock",
    // "unlock", and "ata <command>" (two hex digits) for each SG_IO.
    std::vector<std::string> events;
    // When set, answers SG_IO instead of the drive (return true when it did).
    std::function<bool(const SentCommand&, sg_io_hdr_t*)> answer;

    int open(const char* path, int flags) override;
    int close(int fd) override;
    int fstat(int fd, struct stat* info) override;
    int flock(int fd, int operation) override;
    int sgIo(int fd, sg_io_hdr_t* io) override;
    kern_return_t mount(int fd, const std::string& devnode) override;

    FakeDrive& drive(const std::string& path);
    // The ATA command byte of each command sent, in order.
    std::vector<std::uint8_t> ataCommands() const;

  private:
    struct Open {
        int fd;
        std::size_t drive;
        bool exclusive;
        bool writable;
        bool locked = false;
    };
    std::vector<Open> open_;
    int nextFd_ = 100;
};

// A 32-byte password block from text, zero-padded.
std::array<std::uint8_t, 32> passwordBlock(const std::string& text);

// Sense data as a bridge writes it: descriptor format with an ATA Status Return descriptor,
// or fixed format with the registers in INFORMATION (ASC/ASCQ 00/1D).
std::vector<std::uint8_t> descriptorSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                                          std::optional<std::array<std::uint8_t, 2>> errorStatus);
std::vector<std::uint8_t> fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                                     std::optional<std::array<std::uint8_t, 2>> errorStatus);

}  // namespace zt::test
