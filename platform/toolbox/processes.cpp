// The Process Manager: this process, the front process, and comparing the two.
#include "toolbox/processes.h"

#include <optional>

#include "Carbon.h"
#include "machine.h"

namespace plat {

namespace {

constexpr ProcessSerialNumber kThisProcess = {0, 0x2A01};
constexpr ProcessSerialNumber kOtherProcess = {0, 0x2A02};  // whoever is in front instead

std::optional<bool>& frontState() {
    static std::optional<bool> front;
    return front;
}

}  // namespace

bool utilityIsFront() {
    if (!frontState())
        frontState() = machine().front;
    return *frontState();
}

void setUtilityFront(bool front) {
    frontState() = front;
}

}  // namespace plat

// This process's serial number, the same for the whole run.
OSErr GetCurrentProcess(ProcessSerialNumber* PSN) {
    if (!PSN)
        return paramErr;
    *PSN = plat::kThisProcess;
    return noErr;
}

// The serial number of the front process: this one while the utility is in front.
OSErr GetFrontProcess(ProcessSerialNumber* PSN) {
    if (!PSN)
        return paramErr;
    *PSN = plat::utilityIsFront() ? plat::kThisProcess : plat::kOtherProcess;
    return noErr;
}

// Whether two serial numbers name the same process.
OSErr SameProcess(const ProcessSerialNumber* PSN1, const ProcessSerialNumber* PSN2,
                  Boolean* result) {
    if (!PSN1 || !PSN2 || !result)
        return paramErr;
    *result =
        PSN1->highLongOfPSN == PSN2->highLongOfPSN && PSN1->lowLongOfPSN == PSN2->lowLongOfPSN;
    return noErr;
}
