// The drives' outcomes: kept per device name, in the order the drives were first done, behind
// one lock (erase unit is called on a worker task).
#include "drive_outcomes.h"

#include <algorithm>
#include <mutex>

#include "ata/call_shapes.h"
#include "bridge_errors.h"
#include "bundle.h"
#include "param_text.h"

namespace plat {

namespace {

std::mutex outcomesMutex;
std::vector<DriveOutcome> outcomes;

std::vector<DriveOutcome>::iterator outcomeOf(const std::string& device) {
    return std::find_if(outcomes.begin(), outcomes.end(),
                        [&](const DriveOutcome& o) { return o.device == device; });
}

// A drive now unlocked or erased, and not mounted (yet).
void recordDone(const UserClientDriver& driver, DriveOutcome::Done done) {
    DriveOutcome outcome;
    outcome.device = driver.deviceName();
    outcome.model = driver.driveModel();
    outcome.serial = driver.driveSerial();
    outcome.done = done;
    auto it = outcomeOf(outcome.device);
    if (it == outcomes.end())
        outcomes.push_back(std::move(outcome));
    else
        *it = std::move(outcome);
}

void recordMount(const UserClientDriver& driver, kern_return_t result) {
    auto it = outcomeOf(driver.deviceName());
    if (it == outcomes.end())
        return;
    it->mounted = result == kIOReturnSuccess;
    it->mountPoints = it->mounted ? driver.mountPoints() : std::nullopt;
}

void forget(const std::string& device) {
    auto it = outcomeOf(device);
    if (it != outcomes.end())
        outcomes.erase(it);
}

// After a call that does what done says: the drive's outcome when it worked; when it did not,
// the drive is no longer what an earlier call left it.
void recordOrForget(const UserClientDriver& driver, kern_return_t result, DriveOutcome::Done done) {
    if (result == kIOReturnSuccess)
        recordDone(driver, done);
    else
        forget(driver.deviceName());
}

}  // namespace

void recordDriveCall(const UserClientDriver& driver, int selector, kern_return_t result) {
    std::lock_guard<std::mutex> lock(outcomesMutex);
    switch (selector) {
        case kZTCmdUnlock:
            recordOrForget(driver, result, DriveOutcome::Done::Unlocked);
            break;
        case kZTCmdUnlockAndMount:
            // The unlock worked when only the mount after it failed.
            if (result == kIOReturnSuccess || result == kZTReturnNotMounted) {
                recordDone(driver, DriveOutcome::Done::Unlocked);
                recordMount(driver, result);
            } else {
                forget(driver.deviceName());
            }
            break;
        case kZTCmdDisableSecurityPassword:
            // A refused removal leaves the drive as the unlock before it left it.
            if (result == kIOReturnSuccess)
                recordDone(driver, DriveOutcome::Done::PasswordRemoved);
            break;
        case kZTCmdPrepareSecureErase:
            if (result != kIOReturnSuccess)
                forget(driver.deviceName());
            break;
        case kZTCmdSecureEraseUnit:
            recordOrForget(driver, result, DriveOutcome::Done::Erased);
            break;
        case kZTCmdMountDrive:
            recordMount(driver, result);
            break;
        default:
            break;
    }
}

std::vector<DriveOutcome> driveOutcomes() {
    std::lock_guard<std::mutex> lock(outcomesMutex);
    return outcomes;
}

void forgetDriveOutcomes() {
    std::lock_guard<std::mutex> lock(outcomesMutex);
    outcomes.clear();
}

std::string driveOutcomeLine(const DriveOutcome& outcome) {
    std::string name = outcome.model;
    if (!outcome.serial.empty())
        name += name.empty() ? outcome.serial : " (" + outcome.serial + ")";
    if (name.empty())
        name = outcome.device;
    const char* what = "DriveUnlockedLine";
    if (outcome.done == DriveOutcome::Done::PasswordRemoved)
        what = "DrivePasswordRemovedLine";
    else if (outcome.done == DriveOutcome::Done::Erased)
        what = "DriveErasedLine";
    std::string where;
    if (!outcome.mounted) {
        where = localizedText("DriveNotMountedLine");
    } else if (!outcome.mountPoints) {
        where = localizedText("DriveMountedLine");
    } else if (outcome.mountPoints->empty()) {
        // Its partitions were read again, but udisks2 mounted nothing: there is none on the
        // bus, the disk holds no file system, or they were mounted already.
        where = localizedText("DriveNothingMountedLine");
    } else {
        std::string points;
        for (const auto& point : *outcome.mountPoints)
            points += (points.empty() ? "" : ", ") + point;
        where = withParam(localizedText("DriveMountedAtLine"), 0, points);
    }
    return withParam(localizedText(what), 1, name) + "; " + where;
}

void printDriveOutcomes(std::FILE* out) {
    for (const DriveOutcome& outcome : driveOutcomes())
        std::fprintf(out, "%s\n", driveOutcomeLine(outcome).c_str());
    std::fflush(out);
}

}  // namespace plat
