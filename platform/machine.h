// The simulated machine: which bridge devices are attached, how they behave, and the
// platform's own settings. Read once from the JSON file named by ZANTREL_MACHINE.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "IOKit.h"
#include "MacTypes.h"

namespace plat {

class UserClientDriver;

// One simulated bridge device and the drive behind it.
struct BridgeSpec {
    std::string name;                         // "bridge<index>" unless given
    std::array<std::uint8_t, 32> password{};  // Mac OS Roman, zero-padded
    bool hasPassword = false;
    std::string security = "disabled";  // disabled | locked | unlocked | frozen
    int attemptsLeft = 5;
    std::uint16_t eraseTime = 0;  // reported secureEraseTime (units of 2 min)
    // What the drive's IDENTIFY data adds for the drive list: its capacity (0: the drive
    // model's own, 1 TB), enhanced erase supported with its estimate (word 90, units of 2 min)
    // and the security level maximum.
    std::uint64_t capacityBytes = 0;
    bool enhancedErase = false;
    std::uint16_t enhancedEraseTime = 0;
    bool maximumLevel = false;
    double eraseSeconds = 2.0;  // how long erase unit blocks; < 0: forever
    // How long an enhanced erase unit blocks; eraseSeconds unless given.
    std::optional<double> enhancedEraseSeconds;
    int statusLength = 12;     // status bytes written back
    bool statusNoise = false;  // status bytes other than the estimates are garbage
    // The drive's master password (Mac OS Roman, zero-padded); 32 zero bytes, the factory's,
    // unless given.
    std::array<std::uint8_t, 32> masterPassword{};
    // The bridge's firmware does not know the master password: an erase needs it from the host.
    bool eraseNeedsMasterPassword = false;
    // Injected failures: "class", "open", "release", "0".."8" -> code (0: none).
    std::map<std::string, kern_return_t> fail;
};

struct MachineSpec {
    std::uint32_t ticks = 0;  // TickCount at process start
    bool front = true;        // the utility is the front process at start
    std::string commandLog;   // bus log path, empty: none
    std::string stateFile;    // the drives' state file path, empty: none
    kern_return_t masterPortError = 0;
    bool noMatchingDictionary = false;
    kern_return_t matchingError = 0;
    bool nullIterator = false;
    OSStatus mpCreateTaskError = 0;
    std::string language;  // empty: from the locale
    std::vector<BridgeSpec> bridges;
};

// A description that cannot be used: what is wrong and where.
struct MachineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a machine description; fileName only names the source in error messages.
MachineSpec parseMachine(const std::string& text, const std::string& fileName);

// The machine in force: the one read at start-up, or an empty machine.
const MachineSpec& machine();
// Replaces the machine in force and publishes its drivers in the IOKit stand-in (start-up and
// tests). The simulated bridges' drivers are made, and this called, by the bridge
// (bridge/simulated_machine.h): the platform knows drivers only by their contract.
void installMachine(const MachineSpec& spec,
                    std::vector<std::shared_ptr<UserClientDriver>> drivers);

}  // namespace plat
