// Which drives the SAT driver serves: the ones a person named, or the USB disks that use the
// ATA security feature set. Both read IDENTIFY DEVICE once per drive (model, serial, and the
// pass-through size the bridge takes), and the node's st_rdev; nothing else is sent. What they
// read is what every later open and IDENTIFY must find again (sat_drive_service.h).
#pragma once

#include <string>
#include <vector>

#include "sat/host_disks.h"
#include "sat/sat_drive_service.h"
#include "sat/sg_transport.h"

namespace plat::sat {

// The named nodes, in order, whatever bus they are on and whatever they answer; a node named
// again (the same path, or a link to a node already named: the same st_rdev) is served once,
// at its first place.
std::vector<ServedDrive> namedDrives(const std::vector<std::string>& paths, HostCalls& host);

// Of the given USB disks, those whose IDENTIFY DEVICE says the security feature set is enabled,
// and those that cannot be opened, or sent ATA commands, for lack of rights (they answer
// kIOReturnNotPrivileged). When there is none of those, the disks whose enclosure passes no ATA
// command on (they answer kZTReturnNoPassThrough) instead.
std::vector<ServedDrive> securityDrives(const std::vector<HostDisk>& disks, HostCalls& host);

}  // namespace plat::sat
