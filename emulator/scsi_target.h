// The SCSI logical unit of the emulated USB drive: the commands a USB-to-ATA bridge answers for
// a disk, over the shared drive of a disk description (its state file, under the emulation's
// lock for each command) and a sparse file holding the drive's sectors. ATA PASS-THROUGH goes
// through the SAT front to the drive model. There is no autosense on USB: the sense of a
// command that ended with CHECK CONDITION waits for REQUEST SENSE, which takes it away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "emulator/bulk_only.h"
#include "emulator/disk_file.h"

namespace plat::emu {

// Waits until the wall-clock time when (seconds since the epoch; infinity: for ever).
using SleepUntil = std::function<void(double when)>;
void sleepUntilTime(double when);

class ScsiTarget : public ScsiCommands {
  public:
    // The disk's sectors live in dataFile (created when missing). sleepUntil is how the target
    // waits for an erase to end.
    ScsiTarget(const DiskDescription& disk, const std::string& dataFile,
               SleepUntil sleepUntil = sleepUntilTime);
    ~ScsiTarget() override;
    ScsiTarget(const ScsiTarget&) = delete;
    ScsiTarget& operator=(const ScsiTarget&) = delete;

    DataIntent intent(const std::uint8_t* cdb, std::size_t cdbLength) override;
    CommandResult execute(const std::uint8_t* cdb, std::size_t cdbLength, std::uint8_t* data,
                          std::size_t length) override;

  private:
    struct Answer {
        CommandResult result;
        std::optional<SenseFields> sense;
    };
    Answer dispatch(const std::uint8_t* cdb, std::size_t cdbLength, std::uint8_t* data,
                    std::size_t length);
    Answer requestSense(const std::uint8_t* cdb, std::uint8_t* data, std::size_t length);
    Answer passThrough(const std::uint8_t* cdb, std::size_t cdbLength, std::uint8_t* data,
                       std::size_t length);
    Answer media(const std::uint8_t* cdb, std::uint8_t* data, std::size_t length);
    Answer synchronizeCache();
    Answer vitalProductData(std::uint8_t page, std::uint8_t* data, std::size_t length);
    Answer refuse(const std::uint8_t* cdb);
    // Runs body under the state file's lock, with the drive's finished erase settled; an erase
    // under way is waited for first.
    template <typename Body>
    auto withDrive(Body body);
    // The sectors go when an erase has ended since the target last looked.
    void dropDataAfterErase(const DiskState& state);

    const DiskDescription& disk_;
    SleepUntil sleepUntil_;
    int dataFd_ = -1;
    int erasesSeen_ = 0;
    std::optional<SenseFields> pendingSense_;
};

// Whether the command in cdb is the one at which the drive leaves the bus.
bool unplugsAt(const UnplugTrigger& trigger, const std::uint8_t* cdb, std::size_t cdbLength);

}  // namespace plat::emu
