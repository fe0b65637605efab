// The drive list. Each line:
//
//   <node>: <model>, serial <serial>, <GB> GB (<bytes> bytes); <state>; security level
//   <high|maximum>; enhanced erase <offered|not offered>; erase time: <estimate>, enhanced:
//   <estimate>
//
// where the state is "no password set", "password set, unlocked" or "locked", then "attempts
// used up (...)" and "frozen (...)" where the drive says so, and an estimate is "about N
// minutes", "more than N minutes" or "no estimate". A drive without the security feature set
// says so in the state's place and nothing after it; one that could not be read is
// "<node>: could not be read". The JSON form has the same facts as fields (README).
#include "startup/drive_list.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ata/drive_description.h"
#include "ata/security_word.h"
#include "bridge_driver.h"
#include "iokit/io_registry.h"

namespace startup {

namespace {

using nlohmann::json;

struct ListedDrive {
    std::string node;
    std::optional<plat::DriveDescription> description;
};

bool has(std::uint16_t word, std::uint16_t bit) {
    return (word & bit) != 0;
}

// "500.1 GB (500107862016 bytes)": decimal gigabytes, one decimal, and the exact count.
std::string capacityText(std::uint64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f GB (%" PRIu64 " bytes)", double(bytes) / 1e9, bytes);
    return text;
}

std::string estimateText(const plat::EraseEstimate& estimate) {
    if (!estimate.known())
        return "no estimate";
    return (estimate.longer ? "more than " : "about ") + std::to_string(estimate.minutes) +
           " minutes";
}

std::string stateText(std::uint16_t word) {
    namespace bits = plat::security_word;
    std::string state = !has(word, bits::kEnabled) ? "no password set"
                        : has(word, bits::kLocked) ? "locked"
                                                   : "password set, unlocked";
    if (has(word, bits::kCountExpired))
        state += ", attempts used up (switch the drive off and on to try again)";
    if (has(word, bits::kFrozen))
        state +=
            ", frozen (no security command until the drive is switched off and on, or "
            "reconnected)";
    return state;
}

std::string lineFor(const ListedDrive& drive) {
    namespace bits = plat::security_word;
    if (!drive.description)
        return drive.node + ": could not be read";
    const plat::DriveDescription& d = *drive.description;
    std::string line = drive.node + ": " + d.model + ", serial " + d.serial + ", " +
                       capacityText(d.capacityBytes) + "; ";
    const std::uint16_t word = d.securityWord;
    if (!has(word, bits::kSupported))
        return line + "no security feature set";
    line += stateText(word);
    if (has(word, bits::kEnabled))
        line +=
            has(word, bits::kLevelMaximum) ? "; security level maximum" : "; security level high";
    line += has(word, bits::kEnhancedEraseSupported) ? "; enhanced erase offered"
                                                     : "; enhanced erase not offered";
    line += "; erase time: " + estimateText(plat::eraseEstimate(d.eraseTimeWord));
    line += ", enhanced: " + estimateText(plat::eraseEstimate(d.enhancedEraseTimeWord));
    return line;
}

json estimateJson(const plat::EraseEstimate& estimate) {
    return estimate.known() ? json(estimate.minutes) : json(nullptr);
}

json securityJson(std::uint16_t word, const plat::EraseEstimate& erase,
                  const plat::EraseEstimate& enhanced) {
    namespace bits = plat::security_word;
    const bool supported = has(word, bits::kSupported);
    const bool enabled = supported && has(word, bits::kEnabled);
    json security = {{"supported", supported}};
    security["enabled"] = enabled;
    security["locked"] = supported && has(word, bits::kLocked);
    security["frozen"] = supported && has(word, bits::kFrozen);
    security["attemptsExpired"] = supported && has(word, bits::kCountExpired);
    // The level is that of the password set: none without one.
    security["level"] =
        !enabled ? json(nullptr) : json(has(word, bits::kLevelMaximum) ? "maximum" : "high");
    security["enhancedEraseSupported"] = supported && has(word, bits::kEnhancedEraseSupported);
    security["eraseMinutes"] = estimateJson(erase);
    security["eraseLonger"] = erase.longer;
    security["enhancedEraseMinutes"] = estimateJson(enhanced);
    security["enhancedEraseLonger"] = enhanced.longer;
    return security;
}

json jsonFor(const ListedDrive& drive) {
    json entry = {{"node", drive.node}, {"readable", bool(drive.description)}};
    if (!drive.description) {
        for (const char* field : {"model", "serial", "capacityBytes", "security"})
            entry[field] = nullptr;
        return entry;
    }
    const plat::DriveDescription& d = *drive.description;
    entry["model"] = d.model;
    entry["serial"] = d.serial;
    entry["capacityBytes"] = d.capacityBytes;
    entry["security"] = securityJson(d.securityWord, plat::eraseEstimate(d.eraseTimeWord),
                                     plat::eraseEstimate(d.enhancedEraseTimeWord));
    return entry;
}

std::vector<ListedDrive> describePublishedDrives() {
    std::vector<ListedDrive> drives;
    for (const auto& driver : plat::IoRegistry::shared().publishedDrivers()) {
        if (std::string(driver->className()) != plat::kBridgeServiceClassName)
            continue;
        drives.push_back({driver->deviceName(), driver->describe()});
    }
    return drives;
}

}  // namespace

int printDriveList(bool asJson) {
    const std::vector<ListedDrive> drives = describePublishedDrives();
    std::string text;
    if (asJson) {
        json list = json::array();
        for (const ListedDrive& drive : drives) list.push_back(jsonFor(drive));
        text = list.dump(2) + "\n";
    } else {
        for (const ListedDrive& drive : drives) text += lineFor(drive) + "\n";
    }
    if (drives.empty())
        std::fputs("zantrel-unlock: no drive was found\n", stderr);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    if (drives.empty())
        return kListNoDrive;
    for (const ListedDrive& drive : drives)
        if (!drive.description)
            return kListDriveNotRead;
    return kListRead;
}

}  // namespace startup
