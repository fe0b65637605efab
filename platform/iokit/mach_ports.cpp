// The task's fixed Mach ports and the IOKit master port.
#include "IOKit.h"
#include "iokit/io_registry.h"
#include "machine.h"

mach_port_t bootstrap_port = plat::kBootstrapPort;
mach_port_t mach_task_self_ = plat::kTaskSelfPort;

// The master port, from this task's bootstrap port (or MACH_PORT_NULL, the default); fails with
// the machine's masterPortError when it has one, leaving *masterPort alone.
kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t* masterPort) {
    if (!masterPort || (bootstrapPort != bootstrap_port && bootstrapPort != 0)) {
        return kIOReturnBadArgument;
    }
    if (kern_return_t code = plat::machine().masterPortError)
        return code;
    *masterPort = plat::kIoMasterPort;
    return kIOReturnSuccess;
}
