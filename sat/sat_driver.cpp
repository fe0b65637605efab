// A thin adapter: the registry's user client of one drive is a session of the DriveService.
// Connections to the same drive share one session, opened with the first and closed with the
// last; each method call is checked and translated into its named operation (call_translation.h).
#include "sat/sat_driver.h"

#include <mutex>

#include "iokit/io_registry.h"
#include "sat/call_translation.h"
#include "sat/drive_discovery.h"
#include "sat/host_disks.h"
#include "sat/mount_points.h"
#include "sat/printable_text.h"
#include "sat/sat_drive_service.h"

namespace plat::sat {

namespace {

class SatUserClient : public UserClientDriver {
  public:
    SatUserClient(std::shared_ptr<DriveService> service, std::size_t drive, DriveInfo info)
        : service_(std::move(service)), drive_(drive), info_(std::move(info)) {}

    const std::string& deviceName() const override { return info_.name; }
    // "<model> <serial> (<device node>)", leaving out what the drive does not tell; the
    // drive's strings as printable ASCII whichever process read them.
    std::string displayName() const override {
        std::string name = driveModel();
        std::string serial = driveSerial();
        if (!serial.empty())
            name += (name.empty() ? "" : " ") + serial;
        return name.empty() ? info_.name : name + " (" + info_.name + ")";
    }
    std::string driveModel() const override { return printableAscii(info_.model); }
    std::string driveSerial() const override { return printableAscii(info_.serial); }
    // What udisks2 answered the latest mount of this disk, in this process.
    std::optional<std::vector<std::string>> mountPoints() const override {
        return keptMountPoints(info_.name);
    }
    // A fresh IDENTIFY DEVICE through the service; nothing when the drive does not answer.
    std::optional<DriveDescription> describe() override {
        DriveDescription description;
        if (service_->describe(drive_, description) != kIOReturnSuccess)
            return std::nullopt;
        return description;
    }
    const char* className() const override { return kBridgeServiceClassName; }
    kern_return_t forcedFailure(ServiceStep) const override { return kIOReturnSuccess; }

    kern_return_t openUserClient(std::uint32_t type) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connections_ == 0) {
            if (kern_return_t code = service_->open(drive_, type, &session_))
                return code;
        } else if (type != 0) {
            return kIOReturnUnsupported;
        }
        ++connections_;
        return kIOReturnSuccess;
    }

    void closeUserClient() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connections_ == 0 || --connections_ > 0)
            return;
        service_->close(session_);
        session_ = 0;
    }

    kern_return_t call(const MethodCall& call) override {
        SessionId session;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            session = session_;
        }
        if (session == 0) {
            if (call.outputCount)
                *call.outputCount = 0;
            return kIOReturnNotOpen;
        }
        return translateCall(*service_, session, call, drive_);
    }

  private:
    std::shared_ptr<DriveService> service_;
    std::size_t drive_;
    DriveInfo info_;
    std::mutex mutex_;
    std::size_t connections_ = 0;
    SessionId session_ = 0;
};

}  // namespace

std::vector<std::shared_ptr<UserClientDriver>> makeSatDrivers(
    std::shared_ptr<DriveService> service) {
    std::vector<std::shared_ptr<UserClientDriver>> drivers;
    std::vector<DriveInfo> drives = service->drives();
    for (std::size_t i = 0; i < drives.size(); ++i)
        drivers.push_back(std::make_shared<SatUserClient>(service, i, drives[i]));
    return drivers;
}

void publishDrives(std::shared_ptr<DriveService> service) {
    IoRegistry::shared().reset(makeSatDrivers(std::move(service)), "");
}

void installRealDrives(const std::vector<std::string>& devices,
                       std::shared_ptr<const MasterPassword> master) {
    HostCalls& host = systemHostCalls();
    std::vector<ServedDrive> drives =
        devices.empty() ? securityDrives(listUsbDisks(), host) : namedDrives(devices, host);
    publishDrives(makeSatDriveService(std::move(drives), std::move(master), host));
}

}  // namespace plat::sat
