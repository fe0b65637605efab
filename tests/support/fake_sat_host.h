// A made-up host for the SAT driver: device nodes that exist only here, each with an ATA
// drive behind a USB bridge. The drive is the one ATA drive model (bridge/ata_drive.h) and the
// bridge the one SAT front (emulator/sat_front.h), as on the emulated disks; the host keeps only
// what is its own: the nodes, their descriptors and locks, SG_IO failures, mounts, and the log
// of what was sent. No system call reaches a real device.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/ata_drive.h"
#include "emulator/sat_front.h"
#include "sat/sg_transport.h"

namespace zt::test {

// The drive the fake's nodes have unless a test says otherwise: no password set, unlocked.
plat::AtaDrive fakeAtaDrive();

// One ATA drive behind one bridge, at one node.
struct FakeDrive {
    std::string path;
    // The node: open(2) fails with openError; with O_EXCL with exclusiveError.
    int openError = 0;
    int exclusiveError = 0;
    // st_rdev of the node; 0 gives 8:16 times the drive's place in the list plus one.
    dev_t device = 0;
    // Another program holds the node's block-device lock: flock LOCK_EX fails.
    bool lockedElsewhere = false;
    // SG_IO itself fails with this errno: the kernel's answer, before any bridge.
    int sgIoError = 0;
    // The bridge: which pass-through blocks it takes, its sense format and its quirks.
    plat::SatSettings bridge{};
    // The drive: IDENTIFY and the security state machine.
    plat::AtaDrive ata = fakeAtaDrive();
    kern_return_t mountResult = 0;
    int mounts = 0;

    // The drive's state, read after a run.
    bool locked() const { return ata.state().locked; }
    bool enabled() const { return ata.state().enabled; }
    int attemptsLeft() const { return ata.state().attemptsLeft; }
    bool erased() const { return ata.state().erases > 0; }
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
