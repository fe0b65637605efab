/*
 * Resolves the libudev and sd-bus functions that system_libraries.h declares, by name at run time,
 * into tables. Each table is filled at most once, on the first call of udevFunctions or
 * sdBusFunctions, by a function-local static whose initializer opens the library and resolves
 * every entry. The answer is the table only when the library opened and every name resolved, and
 * null otherwise; that answer is kept for all later calls.
 */
#include "sat/system_libraries.h"

#include <dlfcn.h>

namespace plat::sat {

namespace {

// One function of a loaded library into its slot; false when the library lacks it.
template <class Function>
bool resolve(void* library, const char* name, Function& slot) {
    // A name the library lacks comes back from dlsym as null, which is what the return value
    // reports.
    slot = reinterpret_cast<Function>(dlsym(library, name));
    return slot != nullptr;
}

// Loads the library for the rest of the run; null when it is not there.
void* open(const char* name) {
    // RTLD_NOW resolves every symbol at load time, so a library that cannot be fully linked fails
    // here and not at a later call; RTLD_LOCAL keeps its symbols away from later loads.
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

// Stringizes the member name, so the field and the symbol looked up are the same text:
// ZT_RESOLVE(l, f, udev_new) looks up "udev_new" into f.udev_new.
#define ZT_RESOLVE(library, table, name) resolve(library, #name, (table).name)

const UdevFunctions* udevFunctions() {
    // The && chain stops at the first missing name and leaves the later slots null; a half-filled
    // table is never returned, because the answer is then null.
    static const UdevFunctions* loaded = []() -> const UdevFunctions* {
        static UdevFunctions f{};
        void* l = open("libudev.so.1");
        bool all =
            l != nullptr && ZT_RESOLVE(l, f, udev_device_get_devnode) &&
            ZT_RESOLVE(l, f, udev_device_get_devtype) &&
            ZT_RESOLVE(l, f, udev_device_get_parent_with_subsystem_devtype) &&
            ZT_RESOLVE(l, f, udev_device_get_property_value) &&
            ZT_RESOLVE(l, f, udev_device_get_subsystem) &&
            ZT_RESOLVE(l, f, udev_device_new_from_syspath) && ZT_RESOLVE(l, f, udev_device_unref) &&
            ZT_RESOLVE(l, f, udev_enumerate_add_match_property) &&
            ZT_RESOLVE(l, f, udev_enumerate_add_match_subsystem) &&
            ZT_RESOLVE(l, f, udev_enumerate_get_list_entry) &&
            ZT_RESOLVE(l, f, udev_enumerate_new) && ZT_RESOLVE(l, f, udev_enumerate_scan_devices) &&
            ZT_RESOLVE(l, f, udev_enumerate_unref) && ZT_RESOLVE(l, f, udev_list_entry_get_next) &&
            ZT_RESOLVE(l, f, udev_list_entry_get_name) && ZT_RESOLVE(l, f, udev_new) &&
            ZT_RESOLVE(l, f, udev_unref);
        return all ? &f : nullptr;
    }();
    return loaded;
}

const SdBusFunctions* sdBusFunctions() {
    static const SdBusFunctions* loaded = []() -> const SdBusFunctions* {
        static SdBusFunctions f{};
        void* l = open("libsystemd.so.0");
        bool all =
            l != nullptr && ZT_RESOLVE(l, f, sd_bus_call) && ZT_RESOLVE(l, f, sd_bus_call_method) &&
            ZT_RESOLVE(l, f, sd_bus_error_free) && ZT_RESOLVE(l, f, sd_bus_flush_close_unref) &&
            ZT_RESOLVE(l, f, sd_bus_get_unique_name) && ZT_RESOLVE(l, f, sd_bus_message_append) &&
            ZT_RESOLVE(l, f, sd_bus_message_at_end) &&
            ZT_RESOLVE(l, f, sd_bus_message_enter_container) &&
            ZT_RESOLVE(l, f, sd_bus_message_exit_container) &&
            ZT_RESOLVE(l, f, sd_bus_message_new_method_call) &&
            ZT_RESOLVE(l, f, sd_bus_message_peek_type) &&
            ZT_RESOLVE(l, f, sd_bus_message_read_array) &&
            ZT_RESOLVE(l, f, sd_bus_message_read_basic) && ZT_RESOLVE(l, f, sd_bus_message_skip) &&
            ZT_RESOLVE(l, f, sd_bus_message_unref) && ZT_RESOLVE(l, f, sd_bus_open_system);
        return all ? &f : nullptr;
    }();
    return loaded;
}

#undef ZT_RESOLVE

}  // namespace plat::sat
