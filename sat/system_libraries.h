// libudev and libsystemd's sd-bus, loaded when the SAT driver first needs them (finding USB
// disks, mounting through udisks2): a run on the simulated machine or on named drives without
// a mount never maps them, nor the compression and crypto libraries libsystemd pulls in.
#pragma once

#include <libudev.h>
#include <systemd/sd-bus.h>

namespace plat::sat {

// The functions of libudev the driver calls, by their own names.
struct UdevFunctions {
    decltype(&::udev_device_get_devnode) udev_device_get_devnode;
    decltype(&::udev_device_get_devtype) udev_device_get_devtype;
    decltype(&::udev_device_get_parent_with_subsystem_devtype)
        udev_device_get_parent_with_subsystem_devtype;
    decltype(&::udev_device_get_property_value) udev_device_get_property_value;
    decltype(&::udev_device_get_subsystem) udev_device_get_subsystem;
    decltype(&::udev_device_new_from_syspath) udev_device_new_from_syspath;
    decltype(&::udev_device_unref) udev_device_unref;
    decltype(&::udev_enumerate_add_match_property) udev_enumerate_add_match_property;
    decltype(&::udev_enumerate_add_match_subsystem) udev_enumerate_add_match_subsystem;
    decltype(&::udev_enumerate_get_list_entry) udev_enumerate_get_list_entry;
    decltype(&::udev_enumerate_new) udev_enumerate_new;
    decltype(&::udev_enumerate_scan_devices) udev_enumerate_scan_devices;
    decltype(&::udev_enumerate_unref) udev_enumerate_unref;
    decltype(&::udev_list_entry_get_next) udev_list_entry_get_next;
    decltype(&::udev_list_entry_get_name) udev_list_entry_get_name;
    decltype(&::udev_new) udev_new;
    decltype(&::udev_unref) udev_unref;
};

// The functions of libsystemd's sd-bus the driver calls, by their own names.
struct SdBusFunctions {
    decltype(&::sd_bus_call) sd_bus_call;
    decltype(&::sd_bus_call_method) sd_bus_call_method;
    decltype(&::sd_bus_error_free) sd_bus_error_free;
    decltype(&::sd_bus_flush_close_unref) sd_bus_flush_close_unref;
    decltype(&::sd_bus_get_unique_name) sd_bus_get_unique_name;
    decltype(&::sd_bus_message_append) sd_bus_message_append;
    decltype(&::sd_bus_message_at_end) sd_bus_message_at_end;
    decltype(&::sd_bus_message_enter_container) sd_bus_message_enter_container;
    decltype(&::sd_bus_message_exit_container) sd_bus_message_exit_container;
    decltype(&::sd_bus_message_new_method_call) sd_bus_message_new_method_call;
    decltype(&::sd_bus_message_peek_type) sd_bus_message_peek_type;
    decltype(&::sd_bus_message_read_array) sd_bus_message_read_array;
    decltype(&::sd_bus_message_read_basic) sd_bus_message_read_basic;
    decltype(&::sd_bus_message_skip) sd_bus_message_skip;
    decltype(&::sd_bus_message_unref) sd_bus_message_unref;
    decltype(&::sd_bus_open_system) sd_bus_open_system;
};

// The loaded functions, or null when the library cannot be loaded (then there is no USB
// discovery, or no udisks2, as on a system without them). Loaded once, on the first call.
const UdevFunctions* udevFunctions();
const SdBusFunctions* sdBusFunctions();

// The loaded functions, for code that runs only once a load has succeeded (a udev context or a
// bus connection exists).
inline const UdevFunctions& udevLib() {
    return *udevFunctions();
}
inline const SdBusFunctions& sdBus() {
    return *sdBusFunctions();
}

}  // namespace plat::sat
