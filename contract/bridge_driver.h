// The contract between the IOKit stand-in and a driver published under a class name: the
// registry finds drivers by class, opens connections to them and forwards method calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ata/drive_description.h"
#include "return_codes.h"

namespace plat {

// The class every bridge device is published under, simulated or real.
inline constexpr const char* kBridgeServiceClassName = "ZantrelBlockStorageServices";

// The three method-call forms a user client can be called with.
enum class CallForm { ScalarIScalarO, ScalarIStructureO, StructureIStructureO };

struct MethodCall {
    CallForm form;
    int selector;
    const void* input;           // scalars or bytes, may be null
    std::uint32_t inputCount;    // scalars or bytes
    void* output;                // scalars or bytes, may be null
    std::uint32_t* outputCount;  // capacity on entry, delivered on return
};

// IOKit-level steps whose failure the machine description can force per device.
enum class ServiceStep { GetClass, Open, Release };

class UserClientDriver {
  public:
    virtual ~UserClientDriver() = default;
    virtual const std::string& deviceName() const = 0;
    // The name the registry gives the device's entry, for people to tell drives apart (a real
    // drive's driver gives its model and serial number); the device name by default.
    virtual std::string displayName() const { return deviceName(); }
    // The drive's model and serial number as its IDENTIFY data gives them, printable; empty
    // when the driver does not know them.
    virtual std::string driveModel() const { return {}; }
    virtual std::string driveSerial() const { return {}; }
    // Where the drive's file systems were mounted by its last successful mount (none: nothing
    // was mounted), or nothing when the driver cannot know (the simulated bridges).
    virtual std::optional<std::vector<std::string>> mountPoints() const { return std::nullopt; }
    // What the drive says about itself, read afresh with IDENTIFY DEVICE and nothing else
    // (zantrel-unlock --list); nothing when it cannot be read or the driver cannot tell.
    virtual std::optional<DriveDescription> describe() { return std::nullopt; }
    virtual const char* className() const = 0;
    // A forced failure code for an IOKit step on this device's service, 0 for none.
    virtual kern_return_t forcedFailure(ServiceStep step) const = 0;
    // Opens a user client of the given type (0 is the only one), or fails with a code.
    virtual kern_return_t openUserClient(std::uint32_t type) = 0;
    virtual void closeUserClient() = 0;
    // One method call on an open user client. May block (erase unit); then it is called on a
    // worker task and waits through plat::clock().
    virtual kern_return_t call(const MethodCall& call) = 0;
};

}  // namespace plat
