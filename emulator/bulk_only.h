// The USB Mass Storage Bulk-Only Transport of the emulated USB drive, apart from USB itself:
// a Command Block Wrapper in, the data phase planned from what the host and the command each
// expect, the data moved, a Command Status Wrapper out. The endpoints and the SCSI commands are
// interfaces, so that the rules can be run without a bus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "emulator/sat_front.h"

namespace plat::emu {

// The bulk endpoints as the device sees them. Each call blocks until the host has taken part;
// a reset or a lost connection ends it with an exception of the implementation's choosing.
class BulkEndpoints {
  public:
    virtual ~BulkEndpoints() = default;
    // Bulk OUT: up to length bytes; fewer when the host ends the transfer with a short packet.
    virtual std::size_t receive(std::uint8_t* data, std::size_t length) = 0;
    // Bulk IN: all of data.
    virtual void send(const std::uint8_t* data, std::size_t length) = 0;
    // STALL the bulk IN or bulk OUT endpoint until the host clears it.
    virtual void haltIn() = 0;
    virtual void haltOut() = 0;
};

// The data phase a command's CDB asks for: its direction and its length in bytes (the
// allocation length of a command that returns data, the transfer length of a read or write).
struct DataIntent {
    DataDirection direction = DataDirection::None;
    std::size_t length = 0;
};

// How a command ended: its SCSI status and the data bytes it gave or used.
struct CommandResult {
    std::uint8_t status = kScsiStatusGood;
    std::size_t transferred = 0;
};

// The logical unit behind the transport.
class ScsiCommands {
  public:
    virtual ~ScsiCommands() = default;
    // Called once for each command as its CBW arrives, before anything else is done with it.
    virtual DataIntent intent(const std::uint8_t* cdb, std::size_t cdbLength) = 0;
    // Runs the command. For a command that takes data, data holds the length bytes the host
    // sent; for one that gives data, the command writes at most length bytes there.
    virtual CommandResult execute(const std::uint8_t* cdb, std::size_t cdbLength,
                                  std::uint8_t* data, std::size_t length) = 0;
};

inline constexpr std::size_t kCbwLength = 31, kCswLength = 13;
inline constexpr std::uint32_t kCbwSignature = 0x43425355, kCswSignature = 0x53425355;
inline constexpr std::uint8_t kCswPassed = 0, kCswFailed = 1, kCswPhaseError = 2;

// A Command Block Wrapper:
//
//   byte   content
//   -----  -----------------------------------------------------------------------------------
//   0-3    dCBWSignature 43425355h, little-endian ("USBC")
//   4-7    dCBWTag, echoed in the CSW
//   8-11   dCBWDataTransferLength: the bytes the host expects to move
//   12     bmCBWFlags: bit 7 direction (1: data in, to the host), 6:0 reserved
//   13     bCBWLUN (3:0)
//   14     bCBWCBLength (4:0): 1 to 16
//   15-30  CBWCB, the CDB
struct Cbw {
    std::uint32_t tag = 0;
    std::uint32_t dataLength = 0;
    bool dataIn = false;
    std::uint8_t cdbLength = 0;
    std::array<std::uint8_t, 16> cdb{};
};

// The CBW in a transfer of length bytes, when it is valid (31 bytes, the signature) and
// meaningful (no reserved bit set, LUN 0, a CDB of 1 to 16 bytes).
std::optional<Cbw> parseCbw(const std::uint8_t* bytes, std::size_t length);

// A Command Status Wrapper: dCSWSignature 53425355h ("USBS"), dCSWTag, dCSWDataResidue,
// bCSWStatus (0 passed, 1 failed, 2 phase error), little-endian.
std::array<std::uint8_t, kCswLength> cswBytes(std::uint32_t tag, std::uint32_t residue,
                                              std::uint8_t status);

// The data phase of one command. When the host and the command agree on the direction and the
// host expects at least what the command intends, the command runs and moves up to what it
// intends: data the host expected but does not get ends with a STALL of bulk IN, data the host
// sends beyond it is taken and dropped, and the residue says how much of the host's length was
// not used. Otherwise (the host expects nothing, the other direction, or less) the command
// does not run, the endpoint of the host's direction is stalled, and the status is a phase error.
struct DataPhasePlan {
    bool runs = false;
    std::size_t deviceLength = 0;  // the bytes the command may move when it runs
};
DataPhasePlan planDataPhase(const Cbw& cbw, const DataIntent& intent);

enum class ServeOutcome {
    Answered,    // the CSW went out
    InvalidCbw,  // both endpoints are stalled: only a reset recovery brings the device back
};

// Serves one command: reads a CBW from bulk OUT, moves the data, sends the CSW.
ServeOutcome serveOneCommand(BulkEndpoints& endpoints, ScsiCommands& commands);

}  // namespace plat::emu
