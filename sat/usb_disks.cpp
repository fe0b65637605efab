// The USB disks of this machine, from the udev database. No device node is opened: libudev
// reads only the database and sysfs.
#include "sat/usb_disks.h"

#include <algorithm>
#include <memory>

#include "sat/printable_text.h"
#include "sat/system_libraries.h"

namespace plat::sat {

namespace {

std::string property(const UdevFacts& device, const char* name) {
    auto found = device.properties.find(name);
    return found == device.properties.end() ? std::string() : found->second;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The few properties the rule and the description read, copied out of libudev's device.
UdevFacts factsOf(udev_device* device) {
    UdevFacts facts;
    auto text = [](const char* value) { return value ? std::string(value) : std::string(); };
    facts.subsystem = text(udevLib().udev_device_get_subsystem(device));
    facts.devtype = text(udevLib().udev_device_get_devtype(device));
    facts.devnode = text(udevLib().udev_device_get_devnode(device));
    for (const char* name : {"ID_BUS", "ID_MODEL", "ID_MODEL_ENC", "ID_SERIAL_SHORT"}) {
        if (const char* value = udevLib().udev_device_get_property_value(device, name))
            facts.properties[name] = value;
    }
    // The parent is owned by the child: it is not unreferenced here.
    facts.usbAncestor =
        udevLib().udev_device_get_parent_with_subsystem_devtype(device, "usb", nullptr);
    return facts;
}

struct UdevDeleter {
    void operator()(udev* context) const { udevLib().udev_unref(context); }
    void operator()(udev_enumerate* enumerate) const { udevLib().udev_enumerate_unref(enumerate); }
    void operator()(udev_device* device) const { udevLib().udev_device_unref(device); }
};

}  // namespace

bool isUsbWholeDisk(const UdevFacts& device) {
    if (device.subsystem != "block" || device.devtype != "disk" || device.devnode.empty())
        return false;
    return property(device, "ID_BUS") == "usb" || device.usbAncestor;
}

HostDisk hostDiskFrom(const UdevFacts& device) {
    HostDisk disk;
    disk.devnode = device.devnode;
    disk.model = printableAscii(decodeUdevString(property(device, "ID_MODEL_ENC")));
    if (disk.model.empty()) {
        disk.model = property(device, "ID_MODEL");
        std::replace(disk.model.begin(), disk.model.end(), '_', ' ');
        disk.model = printableAscii(disk.model);
    }
    disk.serial = printableAscii(property(device, "ID_SERIAL_SHORT"));
    return disk;
}

std::string decodeUdevString(const std::string& encoded) {
    std::string decoded;
    decoded.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x') {
            int high = hexDigit(encoded[i + 2]);
            int low = hexDigit(encoded[i + 3]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(char(high * 16 + low));
                i += 3;
                continue;
            }
        }
        decoded.push_back(encoded[i]);
    }
    return decoded;
}

bool devnodeBefore(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

std::vector<HostDisk> listUsbDisks() {
    std::vector<HostDisk> disks;
    if (udevFunctions() == nullptr)
        return disks;  // no udev database on this system
    std::unique_ptr<udev, UdevDeleter> context(udevLib().udev_new());
    if (!context)
        return disks;
    std::unique_ptr<udev_enumerate, UdevDeleter> enumerate(
        udevLib().udev_enumerate_new(context.get()));
    if (!enumerate)
        return disks;
    // Matches on different properties would be joined by "or": the bus is left to the rule.
    udevLib().udev_enumerate_add_match_subsystem(enumerate.get(), "block");
    udevLib().udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "disk");
    if (udevLib().udev_enumerate_scan_devices(enumerate.get()) < 0)
        return disks;
    for (udev_list_entry* entry = udevLib().udev_enumerate_get_list_entry(enumerate.get()); entry;
         entry = udevLib().udev_list_entry_get_next(entry)) {
        std::unique_ptr<udev_device, UdevDeleter> device(udevLib().udev_device_new_from_syspath(
            context.get(), udevLib().udev_list_entry_get_name(entry)));
        if (!device)
            continue;  // gone since the scan
        UdevFacts facts = factsOf(device.get());
        if (isUsbWholeDisk(facts))
            disks.push_back(hostDiskFrom(facts));
    }
    std::sort(disks.begin(), disks.end(), [](const HostDisk& a, const HostDisk& b) {
        return devnodeBefore(a.devnode, b.devnode);
    });
    return disks;
}

}  // namespace plat::sat
