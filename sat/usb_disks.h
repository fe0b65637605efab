// Which block devices count as USB disks: a pure rule over what the udev database says about a
// device, so that it can be checked without any device attached. listUsbDisks() (host_disks.h)
// applies it to every disk libudev knows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sat/host_disks.h"

namespace plat::sat {

// What the udev database says about one device, as far as the rule needs it.
struct UdevFacts {
    std::string subsystem;                          // "block"
    std::string devtype;                            // "disk", "partition"
    std::string devnode;                            // "/dev/sdb"; empty for a device without one
    std::map<std::string, std::string> properties;  // ID_BUS, ID_MODEL, ID_MODEL_ENC, ...
    bool usbAncestor = false;                       // a parent device in the "usb" subsystem
};

// A whole disk with a device node that sits on USB: ID_BUS=usb, or a parent in the "usb"
// subsystem (a bridge whose rules set no ID_BUS). Partitions, loop, device-mapper, NVMe, virtio
// and SATA disks are never USB disks.
bool isUsbWholeDisk(const UdevFacts& device);

// The disk as the driver sees it: the model from ID_MODEL_ENC (decoded), else ID_MODEL with its
// underscores as spaces; the serial from ID_SERIAL_SHORT; each as printableAscii() leaves it.
HostDisk hostDiskFrom(const UdevFacts& device);

// udev's encoding of a string property: "\xHH" stands for the byte HH (spaces and unsafe
// bytes); everything else is itself.
std::string decodeUdevString(const std::string& encoded);

// The order of device nodes the kernel names them in: /dev/sdb before /dev/sdaa.
bool devnodeBefore(const std::string& a, const std::string& b);

}  // namespace plat::sat
