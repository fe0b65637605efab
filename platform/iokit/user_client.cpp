// User-client connections: opening, closing and the three method-call forms.
#include "IOKit.h"
#include "bridge_driver.h"
#include "iokit/io_registry.h"

// Opens a connection to a service the caller holds, owned by this task; the service's driver
// decides which types exist. The machine's "open" forces a failure.
kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, std::uint32_t type,
                            io_connect_t* connect) {
    if (owningTask != mach_task_self_)
        return kIOReturnBadArgument;
    return plat::IoRegistry::shared().open(service, type, connect);
}

// Closes a connection; kIOReturnNotOpen when it was already closed.
kern_return_t IOServiceClose(io_connect_t connect) {
    return plat::IoRegistry::shared().close(connect);
}

// Scalars in, scalars out: forwarded to the connection's driver.
kern_return_t io_connect_method_scalarI_scalarO(mach_port_t connection, int selector,
                                                const int* input, std::uint32_t inputCount,
                                                int* output, std::uint32_t* outputCount) {
    plat::MethodCall call{
        plat::CallForm::ScalarIScalarO, selector, input, inputCount, output, outputCount};
    return plat::IoRegistry::shared().call(connection, call);
}

// Scalars in, a structure out: forwarded to the connection's driver.
kern_return_t io_connect_method_scalarI_structureO(mach_port_t connection, int selector,
                                                   const int* input, std::uint32_t inputCount,
                                                   char* output, std::uint32_t* outputSize) {
    plat::MethodCall call{
        plat::CallForm::ScalarIStructureO, selector, input, inputCount, output, outputSize};
    return plat::IoRegistry::shared().call(connection, call);
}

// A structure in, a structure out: forwarded to the connection's driver.
kern_return_t io_connect_method_structureI_structureO(mach_port_t connection, int selector,
                                                      const char* input, std::uint32_t inputSize,
                                                      char* output, std::uint32_t* outputSize) {
    plat::MethodCall call{
        plat::CallForm::StructureIStructureO, selector, input, inputSize, output, outputSize};
    return plat::IoRegistry::shared().call(connection, call);
}
