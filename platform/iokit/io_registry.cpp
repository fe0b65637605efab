// The object registry behind the IOKit surface functions.
#include "iokit/io_registry.h"

#include <string.h>

#include <cstring>

#include "ata/call_shapes.h"
#include "drive_outcomes.h"

namespace plat {

namespace {

// What the bus log shows of a call's input: the password block of the selectors that carry
// one (erase prepare's master password among them), as hex, when a structure came with the
// call; the scalars of a scalar call (a control word: unlock's, erase unit's), as the hex of
// their bytes; "-" for everything else.
std::string loggedInput(const MethodCall& call) {
    // Only these selectors log their structure input. Any other structure call is shown as "-".
    bool passwordSelector =
        call.selector == kZTCmdUnlock || call.selector == kZTCmdUnlockAndMount ||
        call.selector == kZTCmdSetSecurityPassword ||
        call.selector == kZTCmdDisableSecurityPassword || call.selector == kZTCmdPrepareSecureErase;
    if (passwordSelector && call.form == CallForm::StructureIStructureO && call.input &&
        call.inputCount > 0) {
        return BusLog::hex(call.input, call.inputCount);
    }
    // Scalars (a control word) are never secret: their bytes as they lie in memory.
    if (call.form == CallForm::ScalarIScalarO && call.input && call.inputCount > 0) {
        // For a scalar call, inputCount counts ints, so two scalars give 8 bytes, or 16 hex
        // digits.
        return BusLog::hex(call.input, call.inputCount * sizeof(int));
    }
    return "-";
}

}  // namespace

IoRegistry& IoRegistry::shared() {
    // Never destroyed: a worker blocked in an endless erase may still use it at exit.
    static IoRegistry* registry = new IoRegistry;
    return *registry;
}

void IoRegistry::reset(std::vector<std::shared_ptr<UserClientDriver>> drivers,
                       const std::string& commandLog) {
    // Every map is cleared, so old handles become unknown. nextHandle_ is not reset, so no handle
    // is ever reused.
    std::lock_guard<std::mutex> lock(mutex_);
    published_.clear();
    services_.clear();
    iterators_.clear();
    connections_.clear();
    closed_.clear();
    forgetDriveOutcomes();
    for (auto& driver : drivers) {
        io_service_t handle = newHandle();
        // Handles are taken in driver order, and published_ keeps that order for matchServices and
        // publishedDrivers.
        published_.push_back(handle);
        // A published service starts with no client references; the client can reach it only after
        // nextService hands it out.
        services_[handle] = Service{std::move(driver), 0};
    }
    log_.restart(commandLog);
}

std::vector<std::shared_ptr<UserClientDriver>> IoRegistry::publishedDrivers() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<UserClientDriver>> drivers;
    for (io_service_t handle : published_) drivers.push_back(services_[handle].driver);
    return drivers;
}

IoRegistry::Service* IoRegistry::heldService(io_object_t object) {
    auto it = services_.find(object);
    // A service whose references have all been released is treated exactly like an unknown handle.
    if (it == services_.end() || it->second.clientReferences == 0)
        return nullptr;
    return &it->second;
}

io_iterator_t IoRegistry::matchServices(const std::string& className, bool nullWhenNone) {
    std::lock_guard<std::mutex> lock(mutex_);
    Iterator iterator;
    for (io_service_t handle : published_) {
        if (className == services_[handle].driver->className()) {
            iterator.services.push_back(handle);
        }
    }
    // Unless nullWhenNone is set, an empty iterator is still made, and its first nextService
    // returns 0.
    if (iterator.services.empty() && nullWhenNone)
        return 0;
    io_iterator_t handle = newHandle();
    iterators_[handle] = std::move(iterator);
    return handle;
}

io_object_t IoRegistry::nextService(io_iterator_t iterator) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = iterators_.find(iterator);
    if (it == iterators_.end())
        return 0;
    Iterator& walk = it->second;
    // An exhausted iterator keeps returning 0 and stays registered until it is released.
    if (walk.position >= walk.services.size())
        return 0;
    io_service_t service = walk.services[walk.position++];
    // Each hand-out adds a client reference the caller must release. Getting the same service
    // through two iterators leaves its count at 2.
    ++services_[service].clientReferences;
    return service;
}

kern_return_t IoRegistry::className(io_object_t object, io_name_t name) {
    std::lock_guard<std::mutex> lock(mutex_);
    Service* service = heldService(object);
    if (!service || !name)
        return kIOReturnBadArgument;
    // A forced failure returns before name is written, so the caller's buffer is left untouched.
    if (kern_return_t code = service->driver->forcedFailure(ServiceStep::GetClass))
        return code;
    // strncpy does not terminate a name that fills the buffer, so the last byte is set by hand. A
    // long name is cut to sizeof(io_name_t)-1 characters.
    std::strncpy(name, service->driver->className(), sizeof(io_name_t) - 1);
    name[sizeof(io_name_t) - 1] = '\0';
    return kIOReturnSuccess;
}

kern_return_t IoRegistry::entryName(io_object_t object, io_name_t name) {
    std::lock_guard<std::mutex> lock(mutex_);
    Service* service = heldService(object);
    if (!service || !name)
        return kIOReturnBadArgument;
    std::strncpy(name, service->driver->displayName().c_str(), sizeof(io_name_t) - 1);
    name[sizeof(io_name_t) - 1] = '\0';
    return kIOReturnSuccess;
}

kern_return_t IoRegistry::release(io_object_t object) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Iterators are looked up first. A connection handle is in neither map, so releasing one gives
    // kIOReturnBadArgument.
    if (iterators_.erase(object) > 0) {
        log_.append("release iterator");
        return kIOReturnSuccess;
    }
    Service* service = heldService(object);
    if (!service)
        return kIOReturnBadArgument;
    // The reference is dropped and logged before the forced failure is consulted, so a failing
    // release still brings the count down.
    --service->clientReferences;
    log_.append("release " + service->driver->deviceName());
    return service->driver->forcedFailure(ServiceStep::Release);
}

kern_return_t IoRegistry::open(io_service_t service, std::uint32_t type, io_connect_t* connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    Service* held = heldService(service);
    if (!held || !connection)
        return kIOReturnBadArgument;
    *connection = 0;
    // *connection is already 0, so every failing path from here leaves the caller holding no
    // handle.
    if (kern_return_t code = held->driver->forcedFailure(ServiceStep::Open))
        return code;
    if (kern_return_t code = held->driver->openUserClient(type))
        return code;
    io_connect_t handle = newHandle();
    // The connection keeps its own shared_ptr to the driver and does not add to the service's
    // client references.
    connections_[handle] = held->driver;
    *connection = handle;
    log_.append("open " + held->driver->deviceName());
    return kIOReturnSuccess;
}

kern_return_t IoRegistry::close(io_connect_t connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(connection);
    if (it == connections_.end()) {
        // closed_ remembers every closed handle, so a second close gives kIOReturnNotOpen instead
        // of kIOReturnBadArgument.
        return closed_.count(connection) ? kIOReturnNotOpen : kIOReturnBadArgument;
    }
    // Moved out before erasing, so the driver outlives the map entry for closeUserClient and the
    // log line.
    std::shared_ptr<UserClientDriver> driver = std::move(it->second);
    connections_.erase(it);
    closed_.insert(connection);
    driver->closeUserClient();
    log_.append("close " + driver->deviceName());
    return kIOReturnSuccess;
}

kern_return_t IoRegistry::call(io_connect_t connection, const MethodCall& call) {
    std::shared_ptr<UserClientDriver> driver;
    // Read before the call, so the log shows the capacity the caller offered, whatever the driver
    // does with outputCount.
    std::uint32_t capacity = call.outputCount ? *call.outputCount : 0;
    // The input may be a password block: its hex form is made only for a log that is written,
    // and wiped once the line is out.
    std::string input;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = connections_.find(connection);
        if (it == connections_.end()) {
            return closed_.count(connection) ? kIOReturnNotOpen : kIOReturnBadArgument;
        }
        // The copied shared_ptr keeps the driver alive while the call runs unlocked, even if the
        // connection is closed meanwhile.
        driver = it->second;
        if (log_.writing())
            input = loggedInput(call);
    }
    // Outside the lock: erase unit blocks until the erase has ended.
    kern_return_t result = driver->call(call);
    recordDriveCall(*driver, call.selector, result);
    // Locked again only for the log line, after the drive outcome has been recorded.
    std::lock_guard<std::mutex> lock(mutex_);
    if (log_.writing()) {
        std::string line =
            BusLog::commandLine(driver->deviceName(), call.selector, input, capacity, result);
        log_.append(line);
        // Wipes the whole capacity, not just the size, since both buffers may hold a password
        // block's hex.
        explicit_bzero(line.data(), line.capacity());
        explicit_bzero(input.data(), input.capacity());
    }
    return result;
}

std::size_t IoRegistry::outstandingObjects() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = iterators_.size();
    // Each iterator counts once and each service counts its client references, so zero means the
    // client holds nothing.
    for (const auto& [handle, service] : services_) count += service.clientReferences;
    return count;
}

std::size_t IoRegistry::openConnections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.size();
}

const std::string& IoRegistry::busLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.text();
}

}  // namespace plat
