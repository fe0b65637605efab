// The IOKit stand-in's object registry: the published services (one per bridge driver), the
// iterators and connections handed to the client, and their reference counts. Handles are
// non-zero 32-bit numbers that are never reused, so a handle from an earlier machine or an
// object already released is simply unknown. One mutex guards the registry and the bus log;
// method calls run outside it, since erase unit blocks for the length of the erase.
//
// Codes for bad handles and arguments:
//   unknown handle, or one the client no longer holds       kIOReturnBadArgument
//   method call or close on a connection already closed     kIOReturnNotOpen
//   null output pointer (class name, name, connection)      kIOReturnBadArgument
//
// A service's reference count here is the client's: IOIteratorNext adds one, IOObjectRelease
// drops one, and at zero the handle is dead to the client (the service stays published). An
// iterator has one reference; releasing it ends it. A forced release failure (the machine's
// "release") still drops the reference and is then reported, so that nothing leaks whatever
// the client does with the code. Connections are ended by IOServiceClose only; IOObjectRelease
// refuses them.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "IOKit.h"
#include "bridge_driver.h"
#include "iokit/bus_log.h"

namespace plat {

// The fixed ports of the stand-in.
inline constexpr mach_port_t kBootstrapPort = 0x0b07;
inline constexpr mach_port_t kTaskSelfPort = 0x0103;
inline constexpr mach_port_t kIoMasterPort = 0x0a03;

class IoRegistry {
  public:
    static IoRegistry& shared();

    // Drops every object and publishes one service per driver, in order; restarts the bus log.
    void reset(std::vector<std::shared_ptr<UserClientDriver>> drivers,
               const std::string& commandLog);

    // A new iterator over the services of the class, or 0 when none matches and nullWhenNone.
    io_iterator_t matchServices(const std::string& className, bool nullWhenNone);
    io_object_t nextService(io_iterator_t iterator);
    kern_return_t className(io_object_t object, io_name_t name);
    kern_return_t entryName(io_object_t object, io_name_t name);
    kern_return_t release(io_object_t object);
    kern_return_t open(io_service_t service, std::uint32_t type, io_connect_t* connection);
    kern_return_t close(io_connect_t connection);
    kern_return_t call(io_connect_t connection, const MethodCall& call);

    // The drivers published, in their order (start-up's drive list reads them directly).
    std::vector<std::shared_ptr<UserClientDriver>> publishedDrivers();

    // Service references and iterators the client holds; open connections.
    std::size_t outstandingObjects();
    std::size_t openConnections();
    const std::string& busLog();

  private:
    struct Service {
        std::shared_ptr<UserClientDriver> driver;
        std::size_t clientReferences = 0;
    };
    struct Iterator {
        std::vector<io_service_t> services;
        std::size_t position = 0;
    };

    mach_port_t newHandle() { return nextHandle_++; }
    // The service the client holds under this handle, or null.
    Service* heldService(io_object_t object);

    std::mutex mutex_;
    mach_port_t nextHandle_ = 0x1000;
    std::vector<io_service_t> published_;  // in the machine's order
    std::map<io_service_t, Service> services_;
    std::map<io_iterator_t, Iterator> iterators_;
    std::map<io_connect_t, std::shared_ptr<UserClientDriver>> connections_;
    std::set<io_connect_t> closed_;
    BusLog log_;
};

}  // namespace plat
