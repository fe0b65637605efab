// Looking services up: matching and iteration.
#include "IOKit.h"
#include "iokit/io_registry.h"
#include "iokit/matching_dictionary.h"
#include "machine.h"

// An iterator over the services whose class the dictionary names, in the machine's order. The
// dictionary is consumed (one reference dropped) whatever the outcome. Fails with
// kIOReturnBadArgument for a port other than the master port, a null dictionary or slot, and
// with the machine's matchingError when it has one; *existing is then left alone. When nothing
// matches the iterator is empty, or null (0) when the machine says nullIterator.
kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching,
                                           io_iterator_t* existing) {
    std::string className = matching ? matching->className : std::string();
    if (matching)
        CFRelease(matching);
    if (masterPort != plat::kIoMasterPort || !matching || !existing)
        return kIOReturnBadArgument;
    const plat::MachineSpec& machine = plat::machine();
    if (machine.matchingError)
        return machine.matchingError;
    *existing = plat::IoRegistry::shared().matchServices(className, machine.nullIterator);
    return kIOReturnSuccess;
}

// The iterator's next service with one more reference for the caller; 0 at the end and for a
// null or unknown iterator.
io_object_t IOIteratorNext(io_iterator_t iterator) {
    if (iterator == 0)
        return 0;
    return plat::IoRegistry::shared().nextService(iterator);
}
