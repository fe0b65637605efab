// The IOKit stand-in through its surface: discovery, the registry's reference counts, bad
// handles, connections, the machine's forced failures and the bus log.
#include "IOKit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/simulated_machine.h"
#include "bridge_driver.h"
#include "cf_object.h"
#include "iokit/io_registry.h"
#include "machine.h"
#include "testing.h"

namespace {

using plat::testing::busLog;
using plat::testing::openConnections;
using plat::testing::outstandingObjects;

// The class name the bridges are registered under. Matching on it is how discovery finds them.
constexpr const char* kClass = "ZantrelBlockStorageServices";

// Builds a machine with one bridge per name, kept in the given order. The iterator later yields
// devices in this same order. Every bridge gets eraseSeconds 0; all other fields keep their
// defaults.
plat::MachineSpec machineWith(std::vector<std::string> names) {
    plat::MachineSpec spec;
    for (const std::string& name : names) {
        plat::BridgeSpec bridge;
        bridge.name = name;
        bridge.eraseSeconds = 0;
        spec.bridges.push_back(bridge);
    }
    return spec;
}

class IoKitTest : public ::testing::Test {
  protected:
    // Keeping the log in memory must be switched on before the machine is installed, so that
    // busLog() can return it. Installing a machine also starts a fresh log and makes every handle
    // of the earlier machine unknown.
    void install(const plat::MachineSpec& spec) {
        plat::testing::keepBusLogInMemory(true);
        plat::installMachine(spec);
    }

    // Returns 0 if IOMasterPort fails. The EXPECT records the failure without stopping the caller.
    mach_port_t masterPort() {
        mach_port_t port = 0;
        EXPECT_EQ(IOMasterPort(bootstrap_port, &port), KERN_SUCCESS);
        return port;
    }

    // The iterator over the bridge class, as the utility's discovery obtains it.
    io_iterator_t lookUp() {
        io_iterator_t iterator = 0;
        EXPECT_EQ(IOServiceGetMatchingServices(masterPort(), IOServiceMatching(kClass), &iterator),
                  KERN_SUCCESS);
        return iterator;
    }

    // The loop stops at the first 0 from IOIteratorNext. Each returned service carries a reference
    // the caller must release. The iterator itself stays held.
    std::vector<io_service_t> drain(io_iterator_t iterator) {
        std::vector<io_service_t> services;
        while (io_service_t s = IOIteratorNext(iterator)) services.push_back(s);
        return services;
    }

    // Opens with the caller's own task and type 0, the only combination the machine accepts;
    // another task or type is refused.
    io_connect_t open(io_service_t service) {
        io_connect_t connection = 0;
        EXPECT_EQ(IOServiceOpen(service, mach_task_self_, 0, &connection), KERN_SUCCESS);
        return connection;
    }

    // Selector 2 with no scalars in and an output count of 0. The raw status is returned so tests
    // can check both success and refusal.
    kern_return_t mount(io_connect_t connection) {
        std::uint32_t size = 0;
        return io_connect_method_scalarI_scalarO(connection, 2, nullptr, 0, nullptr, &size);
    }

    // Installing an empty machine drops every bridge, handle and connection, so nothing carries
    // over into the next test.
    void TearDown() override { plat::installMachine(plat::MachineSpec{}); }
};

// ---- Discovery ------------------------------------------------------------------------------

TEST_F(IoKitTest, MasterPortIsFixedAndNonZero) {
    // Passing bootstrap_port or 0 gives the same non-zero port, so callers can compare ports by
    // value.
    install(machineWith({}));
    mach_port_t first = 0, second = 0;
    EXPECT_EQ(IOMasterPort(bootstrap_port, &first), KERN_SUCCESS);
    EXPECT_EQ(IOMasterPort(0, &second), KERN_SUCCESS);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, second);
    EXPECT_NE(bootstrap_port, 0u);
    EXPECT_NE(mach_task_self_, 0u);
}

// The forced error is returned and the out slot keeps its preset 0x5555. A wrong port or a null
// slot is refused with kIOReturnBadArgument even while the forced error is set.
TEST_F(IoKitTest, MasterPortFailureLeavesThePortSlotAlone) {
    plat::MachineSpec spec = machineWith({"a"});
    spec.masterPortError = kIOReturnNoResources;
    install(spec);
    mach_port_t port = 0x5555;
    EXPECT_EQ(IOMasterPort(bootstrap_port, &port), kIOReturnNoResources);
    EXPECT_EQ(port, 0x5555u);
    EXPECT_EQ(IOMasterPort(bootstrap_port + 1, &port), kIOReturnBadArgument);
    EXPECT_EQ(IOMasterPort(bootstrap_port, nullptr), kIOReturnBadArgument);
}

// With noMatchingDictionary set, IOServiceMatching returns null. Reinstalling a normal machine
// restores it. The dictionary is released here because it is never passed on.
TEST_F(IoKitTest, MachineWithoutMatchingDictionaryGivesNull) {
    plat::MachineSpec spec = machineWith({"a"});
    spec.noMatchingDictionary = true;
    install(spec);
    EXPECT_EQ(IOServiceMatching(kClass), nullptr);
    install(machineWith({"a"}));
    CFMutableDictionaryRef dictionary = IOServiceMatching(kClass);
    ASSERT_NE(dictionary, nullptr);
    CFRelease(dictionary);
}

struct MatchingCase {
    const char* name;
    bool wrongMasterPort;
    kern_return_t matchingError;
    kern_return_t expected;
};

class MatchingConsumesDictionary : public IoKitTest,
                                   public ::testing::WithParamInterface<MatchingCase> {};

// The extra retain keeps the dictionary alive after the call. The count goes from 1 on creation to
// 2 after the retain, and back to 1 if the call drops exactly one reference. On failure the
// iterator slot keeps its preset and nothing stays outstanding. On success the iterator must be
// released.
TEST_P(MatchingConsumesDictionary, WhateverTheOutcome) {
    plat::MachineSpec spec = machineWith({"a"});
    spec.matchingError = GetParam().matchingError;
    install(spec);
    CFMutableDictionaryRef dictionary = IOServiceMatching(kClass);
    CFRetain(dictionary);  // keep it alive to count what the call drops
    io_iterator_t iterator = 0x7777;
    mach_port_t port = GetParam().wrongMasterPort ? masterPort() + 1 : masterPort();
    EXPECT_EQ(IOServiceGetMatchingServices(port, dictionary, &iterator), GetParam().expected);
    EXPECT_EQ(plat::cfBase(dictionary)->references.load(), 1);
    CFRelease(dictionary);
    if (GetParam().expected != KERN_SUCCESS) {
        EXPECT_EQ(iterator, 0x7777u);
        EXPECT_EQ(outstandingObjects(), 0u);
    } else {
        EXPECT_NE(iterator, 0u);
        EXPECT_EQ(IOObjectRelease(iterator), KERN_SUCCESS);
    }
}

// One case each for success, a wrong master port and a forced matching error. Each name becomes
// the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, MatchingConsumesDictionary,
    ::testing::Values(MatchingCase{"Success", false, 0, KERN_SUCCESS},
                      MatchingCase{"WrongMasterPort", true, 0, kIOReturnBadArgument},
                      MatchingCase{"MatchingError", false, kIOReturnNoMemory, kIOReturnNoMemory}),
    [](const auto& info) { return std::string(info.param.name); });

// Both null arguments are refused. With a null out slot the dictionary is still consumed, which is
// what the count of 1 after the extra retain shows.
TEST_F(IoKitTest, MatchingRefusesNullArguments) {
    install(machineWith({"a"}));
    io_iterator_t iterator = 0;
    EXPECT_EQ(IOServiceGetMatchingServices(masterPort(), nullptr, &iterator), kIOReturnBadArgument);
    CFMutableDictionaryRef dictionary = IOServiceMatching(kClass);
    CFRetain(dictionary);
    EXPECT_EQ(IOServiceGetMatchingServices(masterPort(), dictionary, nullptr),
              kIOReturnBadArgument);
    EXPECT_EQ(plat::cfBase(dictionary)->references.load(), 1);
    CFRelease(dictionary);
}

// With no bridges, nullIterator decides whether the lookup gives 0 or an empty iterator. Both must
// drain to nothing, release with success and leave nothing outstanding.
TEST_F(IoKitTest, NoBridgeGivesNullOrEmptyIteratorAsTheMachineSays) {
    for (bool nullIterator : {true, false}) {
        SCOPED_TRACE(nullIterator);
        plat::MachineSpec spec = machineWith({});
        spec.nullIterator = nullIterator;
        install(spec);
        io_iterator_t iterator = lookUp();
        EXPECT_EQ(iterator == 0, nullIterator);
        EXPECT_EQ(IOIteratorNext(iterator), 0u);
        EXPECT_EQ(IOObjectRelease(iterator), KERN_SUCCESS);
        EXPECT_EQ(outstandingObjects(), 0u);
    }
}

// Each device is opened, closed and released before the next is reached. The log therefore shows
// each device's three lines in a block, in the machine's order c, a, b, with the iterator's
// release last.
TEST_F(IoKitTest, IteratorYieldsDevicesInTheMachinesOrder) {
    install(machineWith({"c", "a", "b"}));
    io_iterator_t iterator = lookUp();
    for (io_service_t service : drain(iterator)) {
        IOServiceClose(open(service));
        IOObjectRelease(service);
    }
    IOObjectRelease(iterator);
    EXPECT_EQ(busLog(),
              "open c\nclose c\nrelease c\nopen a\nclose a\nrelease a\nopen b\nclose b\n"
              "release b\nrelease iterator\n");
}

// A lookup on another class succeeds but yields nothing. IOObjectGetClass on a bridge reports
// exactly kClass.
TEST_F(IoKitTest, OnlyTheNamedClassMatches) {
    install(machineWith({"a", "b"}));
    io_iterator_t iterator = 0;
    ASSERT_EQ(IOServiceGetMatchingServices(masterPort(), IOServiceMatching("IOMedia"), &iterator),
              KERN_SUCCESS);
    EXPECT_EQ(IOIteratorNext(iterator), 0u);
    IOObjectRelease(iterator);

    io_iterator_t bridges = lookUp();
    std::vector<io_service_t> services = drain(bridges);
    ASSERT_EQ(services.size(), 2u);
    io_name_t name;
    ASSERT_EQ(IOObjectGetClass(services[0], name), KERN_SUCCESS);
    EXPECT_STREQ(name, kClass);
    for (io_service_t s : services) IOObjectRelease(s);
    IOObjectRelease(bridges);
}

// ---- Registry names --------------------------------------------------------------------------

TEST_F(IoKitTest, RegistryNameIsTheDevicesNameAndNeedsAHeldService) {
    // The registry name is the name given in the machine spec. A null buffer is refused. Once its
    // last reference is released, a service's handle is refused like any unknown value. The log
    // holds only the releases.
    install(machineWith({"c", "a"}));
    io_iterator_t iterator = lookUp();
    std::vector<io_service_t> services = drain(iterator);
    ASSERT_EQ(services.size(), 2u);
    io_name_t name;
    ASSERT_EQ(IORegistryEntryGetName(services[0], name), KERN_SUCCESS);
    EXPECT_STREQ(name, "c");
    ASSERT_EQ(IORegistryEntryGetName(services[1], name), KERN_SUCCESS);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(IORegistryEntryGetName(services[1], nullptr), kIOReturnBadArgument);
    for (io_service_t s : services) IOObjectRelease(s);
    IOObjectRelease(iterator);
    EXPECT_EQ(IORegistryEntryGetName(services[0], name), kIOReturnBadArgument);  // released
    EXPECT_EQ(IORegistryEntryGetName(0xdeadbeefu, name), kIOReturnBadArgument);
    EXPECT_EQ(busLog(), "release c\nrelease a\nrelease iterator\n");  // names are not bus traffic
}

// A driver that names its drive itself, as a real drive's driver does with model and serial.
class NamedDriver : public plat::UserClientDriver {
  public:
    explicit NamedDriver(std::string display) : display_(std::move(display)) {}
    const std::string& deviceName() const override { return device_; }
    std::string displayName() const override { return display_; }
    const char* className() const override { return kClass; }
    kern_return_t forcedFailure(plat::ServiceStep) const override { return 0; }
    kern_return_t openUserClient(std::uint32_t) override { return 0; }
    void closeUserClient() override {}
    kern_return_t call(const plat::MethodCall&) override { return 0; }

  private:
    std::string device_ = "sdz";
    std::string display_;
};

// The registry is reset directly with two drivers, bypassing installMachine; TearDown's reinstall
// replaces them afterwards. The 200-character name is cut to the buffer size minus one, leaving
// room for the terminating zero.
TEST_F(IoKitTest, RegistryNameIsTheDriversDisplayNameCutToFit) {
    const std::string longName(200, 'x');
    plat::IoRegistry::shared().reset({std::make_shared<NamedDriver>("ACME Disk 1000 (S3R1AL)"),
                                      std::make_shared<NamedDriver>(longName)},
                                     "");
    io_iterator_t iterator = lookUp();
    std::vector<io_service_t> services = drain(iterator);
    ASSERT_EQ(services.size(), 2u);
    io_name_t name;
    ASSERT_EQ(IORegistryEntryGetName(services[0], name), KERN_SUCCESS);
    EXPECT_STREQ(name, "ACME Disk 1000 (S3R1AL)");
    ASSERT_EQ(IORegistryEntryGetName(services[1], name), KERN_SUCCESS);
    EXPECT_EQ(std::string(name), longName.substr(0, sizeof(io_name_t) - 1));
    for (io_service_t s : services) IOObjectRelease(s);
    IOObjectRelease(iterator);
}

// ---- Reference counts and bad handles -------------------------------------------------------

TEST_F(IoKitTest, EveryHandedOutObjectIsCountedUntilReleased) {
    // Two lookups over two bridges hold 2 iterators and 4 service references, 6 in all. Releasing
    // the first iterator and its two services leaves 3. The second release of an iterator is
    // refused, and a released iterator yields 0.
    install(machineWith({"a", "b"}));
    io_iterator_t first = lookUp();
    io_iterator_t second = lookUp();
    std::vector<io_service_t> fromFirst = drain(first);
    std::vector<io_service_t> fromSecond = drain(second);
    ASSERT_EQ(fromFirst.size(), 2u);
    EXPECT_EQ(fromFirst, fromSecond);  // the same services, one more reference each
    EXPECT_EQ(outstandingObjects(), 6u);

    EXPECT_EQ(IOObjectRelease(first), KERN_SUCCESS);
    EXPECT_EQ(IOObjectRelease(first), kIOReturnBadArgument);
    EXPECT_EQ(IOIteratorNext(first), 0u);
    for (io_service_t s : fromFirst) EXPECT_EQ(IOObjectRelease(s), KERN_SUCCESS);
    EXPECT_EQ(outstandingObjects(), 3u);
    for (io_service_t s : fromSecond) EXPECT_EQ(IOObjectRelease(s), KERN_SUCCESS);
    EXPECT_EQ(IOObjectRelease(second), KERN_SUCCESS);
    EXPECT_EQ(outstandingObjects(), 0u);

    // Dead to the client now: every use is refused, and nothing goes below zero.
    io_name_t name;
    io_connect_t connection = 0;
    EXPECT_EQ(IOObjectRelease(fromFirst[0]), kIOReturnBadArgument);
    EXPECT_EQ(IOObjectGetClass(fromFirst[0], name), kIOReturnBadArgument);
    EXPECT_EQ(IOServiceOpen(fromFirst[0], mach_task_self_, 0, &connection), kIOReturnBadArgument);
    EXPECT_EQ(outstandingObjects(), 0u);
    EXPECT_EQ(openConnections(), 0u);
}

// 0 counts as no object: releasing it succeeds and iterating it gives 0. Any other unknown value
// is refused by every call. The empty log shows that refused calls reach no device.
TEST_F(IoKitTest, NullAndUnknownHandlesNeverCrash) {
    install(machineWith({"a"}));
    io_name_t name;
    io_connect_t connection = 0;
    EXPECT_EQ(IOObjectRelease(0), KERN_SUCCESS);
    EXPECT_EQ(IOIteratorNext(0), 0u);
    for (io_object_t bogus : {0x1u, 0xdeadbeefu, 0xffffffffu}) {
        SCOPED_TRACE(bogus);
        EXPECT_EQ(IOObjectRelease(bogus), kIOReturnBadArgument);
        EXPECT_EQ(IOIteratorNext(bogus), 0u);
        EXPECT_EQ(IOObjectGetClass(bogus, name), kIOReturnBadArgument);
        EXPECT_EQ(IOServiceOpen(bogus, mach_task_self_, 0, &connection), kIOReturnBadArgument);
        EXPECT_EQ(IOServiceClose(bogus), kIOReturnBadArgument);
        EXPECT_EQ(mount(bogus), kIOReturnBadArgument);
    }
    EXPECT_EQ(busLog(), "");
}

// Installing the second machine drops every object and connection of the first. Its handles, even
// the open connection, are then refused. The log restarts with the install, so none of this
// appears.
TEST_F(IoKitTest, HandlesOfAnEarlierMachineAreUnknown) {
    install(machineWith({"a"}));
    io_iterator_t iterator = lookUp();
    io_service_t service = IOIteratorNext(iterator);
    io_connect_t connection = open(service);
    install(machineWith({"a"}));
    EXPECT_EQ(outstandingObjects(), 0u);
    EXPECT_EQ(openConnections(), 0u);
    EXPECT_EQ(mount(connection), kIOReturnBadArgument);
    EXPECT_EQ(IOObjectRelease(service), kIOReturnBadArgument);
    EXPECT_EQ(IOObjectRelease(iterator), kIOReturnBadArgument);
    EXPECT_EQ(busLog(), "");
}

// ---- Connections ----------------------------------------------------------------------------

TEST_F(IoKitTest, ConnectionLivesFromOpenToClose) {
    install(machineWith({"a"}));
    io_iterator_t iterator = lookUp();
    io_service_t service = IOIteratorNext(iterator);
    io_connect_t connection = open(service);
    EXPECT_NE(connection, 0u);
    EXPECT_EQ(openConnections(), 1u);
    EXPECT_EQ(IOObjectRelease(connection), kIOReturnBadArgument);  // closed by IOServiceClose only
    EXPECT_EQ(mount(connection), KERN_SUCCESS);
    EXPECT_EQ(IOServiceClose(connection), KERN_SUCCESS);
    EXPECT_EQ(openConnections(), 0u);
    EXPECT_EQ(IOServiceClose(connection), kIOReturnNotOpen);
    EXPECT_EQ(mount(connection), kIOReturnNotOpen);
    EXPECT_EQ(mount(service), kIOReturnBadArgument);  // a service is no connection
    IOObjectRelease(service);
    IOObjectRelease(iterator);
    EXPECT_EQ(outstandingObjects(), 0u);
}

// A foreign task and a null slot are refused with kIOReturnBadArgument, and type 1 with
// kIOReturnUnsupported. The refused opens leave the slot at 0. The log shows that no open reached
// the device.
TEST_F(IoKitTest, OpenRefusesAForeignTaskAnOtherTypeAndANullSlot) {
    install(machineWith({"a"}));
    io_iterator_t iterator = lookUp();
    io_service_t service = IOIteratorNext(iterator);
    io_connect_t connection = 0x4444;
    EXPECT_EQ(IOServiceOpen(service, mach_task_self_ + 1, 0, &connection), kIOReturnBadArgument);
    EXPECT_EQ(IOServiceOpen(service, mach_task_self_, 1, &connection), kIOReturnUnsupported);
    EXPECT_EQ(connection, 0u);
    EXPECT_EQ(IOServiceOpen(service, mach_task_self_, 0, nullptr), kIOReturnBadArgument);
    EXPECT_EQ(openConnections(), 0u);
    IOObjectRelease(service);
    IOObjectRelease(iterator);
    EXPECT_EQ(busLog(), "release a\nrelease iterator\n");
}

// ---- Forced failures ------------------------------------------------------------------------

TEST_F(IoKitTest, ForcedServiceFailuresHitOnlyTheirDevice) {
    plat::MachineSpec spec = machineWith({"a", "b"});
    spec.bridges[0].fail["class"] = kIOReturnNoDevice;
    spec.bridges[0].fail["open"] = kIOReturnBusy;
    spec.bridges[0].fail["release"] = kIOReturnError;
    install(spec);
    io_iterator_t iterator = lookUp();
    std::vector<io_service_t> services = drain(iterator);
    ASSERT_EQ(services.size(), 2u);
    io_name_t name;
    io_connect_t connection = 0;
    EXPECT_EQ(IOObjectGetClass(services[0], name), kIOReturnNoDevice);
    EXPECT_EQ(IOServiceOpen(services[0], mach_task_self_, 0, &connection), kIOReturnBusy);
    EXPECT_EQ(openConnections(), 0u);
    EXPECT_EQ(IOObjectGetClass(services[1], name), KERN_SUCCESS);
    IOServiceClose(open(services[1]));

    // The failed release still drops the reference, so nothing leaks.
    EXPECT_EQ(IOObjectRelease(services[0]), kIOReturnError);
    EXPECT_EQ(IOObjectRelease(services[0]), kIOReturnBadArgument);
    EXPECT_EQ(IOObjectRelease(services[1]), KERN_SUCCESS);
    EXPECT_EQ(IOObjectRelease(iterator), KERN_SUCCESS);
    EXPECT_EQ(outstandingObjects(), 0u);
    EXPECT_EQ(busLog(), "open b\nclose b\nrelease a\nrelease b\nrelease iterator\n");
}

// ---- Bus log --------------------------------------------------------------------------------

class BusLogTest : public IoKitTest {
  protected:
    // The process id in the name keeps parallel test processes from sharing a file. The first line
    // is pre-filled so the test can check that the log is appended to rather than overwritten.
    void SetUp() override {
        path_ = ::testing::TempDir() + "iokit_bus_" + std::to_string(::getpid()) + ".log";
        std::ofstream(path_) << "earlier run\n";
    }
    // The base TearDown installs the empty machine before the file is removed.
    void TearDown() override {
        IoKitTest::TearDown();
        std::remove(path_.c_str());
    }
    std::string fileText() {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string path_;
};

// Bridge left is locked with password pw, and fail["7"] forces the status of selector 7. Each call
// is logged as its selector, its input bytes in hex ('-' when none), the output size it was given
// and the returned status as eight hex digits. An input two bytes long is logged as just those two
// bytes.
TEST_F(BusLogTest, LinesAreExactAndAppendedToTheFile) {
    plat::MachineSpec spec = machineWith({"left"});
    spec.commandLog = path_;
    spec.bridges[0].hasPassword = true;
    spec.bridges[0].security = "locked";
    spec.bridges[0].password = {'p', 'w'};
    spec.bridges[0].fail["7"] = kern_return_t(0xe00002c0);
    install(spec);

    io_iterator_t iterator = lookUp();
    io_service_t service = IOIteratorNext(iterator);
    io_connect_t connection = open(service);
    char status[12] = {};
    std::uint32_t size = 12;
    io_connect_method_scalarI_structureO(connection, 4, nullptr, 0, status, &size);
    std::array<char, 32> block{};
    block[0] = 'p';
    block[1] = 'w';
    block[31] = char(0xff);
    size = 0;
    io_connect_method_structureI_structureO(connection, 1, block.data(), 32, nullptr, &size);
    block[31] = 0;
    size = 0;
    io_connect_method_structureI_structureO(connection, 6, block.data(), 32, nullptr, &size);
    size = 0;
    io_connect_method_scalarI_scalarO(connection, 7, nullptr, 0, nullptr, &size);
    // Wrong shapes are logged with what came.
    size = 0;
    io_connect_method_structureI_structureO(connection, 3, block.data(), 2, nullptr, &size);
    size = 4;
    io_connect_method_scalarI_scalarO(connection, 1, nullptr, 0, nullptr, &size);
    size = 0;
    io_connect_method_structureI_structureO(connection, 0, block.data(), 32, nullptr, &size);
    size = 0;
    io_connect_method_scalarI_scalarO(connection, 9, nullptr, 0, nullptr, &size);
    IOServiceClose(connection);
    IOObjectRelease(service);
    IOObjectRelease(iterator);

    // Bytes 2 to 30 are 29 bytes, each printed as two hex digits, giving 58 zeros. With 7077 in
    // front and ff or 00 at the end, the whole line shows all 32 bytes of the block.
    const std::string zeros29(58, '0');  // bytes 2 to 30
    std::string expected =
        "open left\n"
        "cmd left 4 in=- out=12 -> 0x00000000\n"
        "cmd left 1 in=7077" +
        zeros29 +
        "ff out=0 -> 0xe00002e2\n"
        "cmd left 6 in=7077" +
        zeros29 +
        "00 out=0 -> 0xe00002e2\n"
        "cmd left 7 in=- out=0 -> 0xe00002c0\n"
        "cmd left 3 in=7077 out=0 -> 0xe00002c2\n"
        "cmd left 1 in=- out=4 -> 0xe00002c2\n"
        "cmd left 0 in=- out=0 -> 0xe00002c2\n"
        "cmd left 9 in=- out=0 -> 0xe00002c2\n"
        "close left\n"
        "release left\n"
        "release iterator\n";
    EXPECT_EQ(busLog(), expected);
    EXPECT_EQ(fileText(), "earlier run\n" + expected);
}

// Installing a machine clears the in-memory log, so only the second lookup's traffic, which is
// none, remains.
TEST_F(BusLogTest, InstallingAMachineStartsAFreshLog) {
    install(machineWith({"a"}));
    IOObjectRelease(lookUp());
    EXPECT_EQ(busLog(), "release iterator\n");
    install(machineWith({"a"}));
    EXPECT_EQ(busLog(), "");
}

// ---- Threads --------------------------------------------------------------------------------

TEST_F(IoKitTest, ConcurrentLookupsReleaseEverythingTheyTake) {
    // Four threads run 50 rounds each over three bridges, taking and releasing 600 service
    // references and 200 iterators in all. At the end no object or connection may remain counted.
    install(machineWith({"a", "b", "c"}));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int round = 0; round < 50; ++round) {
                io_iterator_t iterator = lookUp();
                while (io_service_t service = IOIteratorNext(iterator)) {
                    io_connect_t connection = open(service);
                    EXPECT_EQ(mount(connection), KERN_SUCCESS);
                    EXPECT_EQ(IOServiceClose(connection), KERN_SUCCESS);
                    EXPECT_EQ(IOObjectRelease(service), KERN_SUCCESS);
                }
                EXPECT_EQ(IOObjectRelease(iterator), KERN_SUCCESS);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(outstandingObjects(), 0u);
    EXPECT_EQ(openConnections(), 0u);
}

}  // namespace
