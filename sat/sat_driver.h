// The SAT driver as the IOKit stand-in sees it: one UserClientDriver per drive of a
// DriveService, published under the bridge class.
#pragma once

#include <memory>
#include <vector>

#include "bridge_driver.h"
#include "sat/drive_service.h"
#include "sat/master_password.h"

namespace plat::sat {

// One driver per drive of the service, in its order.
std::vector<std::shared_ptr<UserClientDriver>> makeSatDrivers(
    std::shared_ptr<DriveService> service);

// Publishes the service's drives in the IOKit stand-in, replacing whatever it held.
void publishDrives(std::shared_ptr<DriveService> service);

// Publishes the real drives in the IOKit stand-in, replacing whatever it held: exactly the
// named device nodes when any are given, else the USB disks found (see drive_discovery.h).
// There is no bus log for real drives.
void installRealDrives(const std::vector<std::string>& devices,
                       std::shared_ptr<const MasterPassword> master);

}  // namespace plat::sat
