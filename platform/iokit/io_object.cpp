// Operations on any IOKit object: its class name, its registry name and its release.
#include "IOKit.h"
#include "iokit/io_registry.h"

// The class name of a service the caller holds (the machine's "class" forces a failure).
kern_return_t IOObjectGetClass(io_object_t object, io_name_t className) {
    return plat::IoRegistry::shared().className(object, className);
}

// The name of a service the caller holds: its driver's display name, cut to fit io_name_t.
kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name) {
    return plat::IoRegistry::shared().entryName(entry, name);
}

// Drops one reference to a service or ends an iterator. Releasing the null object does nothing
// and succeeds; an unknown or already released handle gives kIOReturnBadArgument. The
// machine's "release" forces a failure after the reference has been dropped.
kern_return_t IOObjectRelease(io_object_t object) {
    if (object == 0)
        return kIOReturnSuccess;
    return plat::IoRegistry::shared().release(object);
}
