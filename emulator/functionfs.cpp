// The emulated USB drive's FunctionFS function.
//
// Descriptors (FunctionFS format 2, full and high speed alike but for the packet size):
//
//   interface  class 08h mass storage, subclass 06h SCSI transparent command set, protocol 50h
//              Bulk-Only Transport, two endpoints, string 1
//   ep1        bulk IN,  64 bytes at full speed, 512 at high speed
//   ep2        bulk OUT, 64 bytes at full speed, 512 at high speed
//
// The interface and endpoint numbers are FunctionFS's own: the kernel maps them to the
// gadget's. Class requests to the interface arrive on ep0 as SETUP events:
//
//   bmRequestType  bRequest  request                        answer
//   -------------  --------  -----------------------------  ----------------------------------
//   A1h            FEh       Get Max LUN (wLength 1)        one byte, 0
//   21h            FFh       Bulk-Only Mass Storage Reset   the session ends, then the status
//                                                           stage
//   other          -         -                              STALL
//
// FunctionFS answers a SETUP with I/O on ep0: a write gives an IN request its data, a read of
// an OUT request's data (here none) completes its status stage, and I/O against the request's
// direction stalls it. The same goes for the bulk endpoints: reading the IN endpoint or writing
// the OUT endpoint halts it (the call then fails with EBADMSG). A controller refuses to halt IN
// while data written to it is still waiting for the host (EAGAIN): the halt is tried again.
#include "emulator/functionfs.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "emulator/disk_file.h"

namespace plat::emu {

namespace {

constexpr std::uint8_t kGetMaxLun = 0xFE, kBulkOnlyReset = 0xFF;
constexpr char kInterfaceName[] = "Zantrel emulated USB-ATA bridge";

struct InterfaceDescriptors {
    usb_interface_descriptor interface;
    usb_endpoint_descriptor_no_audio bulkIn;
    usb_endpoint_descriptor_no_audio bulkOut;
} __attribute__((packed));

struct Descriptors {
    usb_functionfs_descs_head_v2 header;
    __le32 fullSpeedCount;
    __le32 highSpeedCount;
    InterfaceDescriptors fullSpeed;
    InterfaceDescriptors highSpeed;
} __attribute__((packed));

struct Strings {
    usb_functionfs_strings_head header;
    __le16 language;
    char interfaceName[sizeof kInterfaceName];
} __attribute__((packed));

InterfaceDescriptors massStorageInterface(std::uint16_t packetSize) {
    InterfaceDescriptors d{};
    d.interface.bLength = USB_DT_INTERFACE_SIZE;
    d.interface.bDescriptorType = USB_DT_INTERFACE;
    d.interface.bInterfaceNumber = 0;
    d.interface.bNumEndpoints = 2;
    d.interface.bInterfaceClass = USB_CLASS_MASS_STORAGE;
    d.interface.bInterfaceSubClass = 0x06;  // SCSI transparent command set
    d.interface.bInterfaceProtocol = 0x50;  // Bulk-Only Transport
    d.interface.iInterface = 1;
    for (auto* endpoint : {&d.bulkIn, &d.bulkOut}) {
        endpoint->bLength = USB_DT_ENDPOINT_SIZE;
        endpoint->bDescriptorType = USB_DT_ENDPOINT;
        endpoint->bmAttributes = USB_ENDPOINT_XFER_BULK;
        endpoint->wMaxPacketSize = htole16(packetSize);
    }
    d.bulkIn.bEndpointAddress = 1 | USB_DIR_IN;
    d.bulkOut.bEndpointAddress = 2 | USB_DIR_OUT;
    return d;
}

Descriptors descriptors() {
    Descriptors d{};
    d.header.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    d.header.length = htole32(sizeof d);
    d.header.flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    d.fullSpeedCount = htole32(3);
    d.highSpeedCount = htole32(3);
    d.fullSpeed = massStorageInterface(64);
    d.highSpeed = massStorageInterface(512);
    return d;
}

Strings strings() {
    Strings s{};
    s.header.magic = htole32(FUNCTIONFS_STRINGS_MAGIC);
    s.header.length = htole32(sizeof s);
    s.header.str_count = htole32(1);
    s.header.lang_count = htole32(1);
    s.language = htole16(0x0409);  // English (United States)
    std::memcpy(s.interfaceName, kInterfaceName, sizeof kInterfaceName);
    return s;
}

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

template <typename Block>
void writeWhole(int fd, const Block& block, const std::string& what) {
    if (::write(fd, &block, sizeof block) != ssize_t(sizeof block))
        fail("cannot write the " + what);
}

int openFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open " + path);
    return fd;
}

}  // namespace

const char* controlEventName(ControlEvent event) {
    switch (event) {
        case ControlEvent::Bound:
            return "bound";
        case ControlEvent::Unbound:
            return "unbound";
        case ControlEvent::Enabled:
            return "enabled";
        case ControlEvent::Disabled:
            return "disabled";
        case ControlEvent::Suspended:
            return "suspended";
        case ControlEvent::Resumed:
            return "resumed";
        case ControlEvent::Reset:
            return "Bulk-Only Mass Storage Reset";
    }
    return "?";
}

FunctionFs::FunctionFs(const std::string& dir) {
    ep0_ = openFile(dir + "/ep0");
    writeWhole(ep0_, descriptors(), "descriptors to " + dir + "/ep0");
    writeWhole(ep0_, strings(), "strings to " + dir + "/ep0");
    in_ = openFile(dir + "/ep1");
    out_ = openFile(dir + "/ep2");
}

FunctionFs::~FunctionFs() {
    for (int fd : {out_, in_, ep0_}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void FunctionFs::serveControl(const std::function<void(ControlEvent)>& onEvent) {
    for (;;) {
        usb_functionfs_event events[4];
        const ssize_t n = ::read(ep0_, events, sizeof events);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::fprintf(stderr, "zt-usb-drive: ep0: %s\n", std::strerror(errno));
            return;
        }
        for (std::size_t i = 0; i < std::size_t(n) / sizeof events[0]; ++i) {
            switch (events[i].type) {
                case FUNCTIONFS_BIND:
                    onEvent(ControlEvent::Bound);
                    break;
                case FUNCTIONFS_UNBIND:
                    onEvent(ControlEvent::Unbound);
                    break;
                case FUNCTIONFS_ENABLE:
                    onEvent(ControlEvent::Enabled);
                    break;
                case FUNCTIONFS_DISABLE:
                    onEvent(ControlEvent::Disabled);
                    break;
                case FUNCTIONFS_SUSPEND:
                    onEvent(ControlEvent::Suspended);
                    break;
                case FUNCTIONFS_RESUME:
                    onEvent(ControlEvent::Resumed);
                    break;
                case FUNCTIONFS_SETUP:
                    answerSetup(events[i].u.setup, onEvent);
                    break;
                default:
                    break;
            }
        }
    }
}

void FunctionFs::answerSetup(const usb_ctrlrequest& setup,
                             const std::function<void(ControlEvent)>& onEvent) {
    const std::uint8_t type = setup.bRequestType;
    const std::uint16_t value = le16toh(setup.wValue), length = le16toh(setup.wLength);
    const std::uint8_t classToInterface = USB_TYPE_CLASS | USB_RECIP_INTERFACE;
    std::uint8_t byte = 0;
    if (type == (USB_DIR_IN | classToInterface) && setup.bRequest == kGetMaxLun && value == 0 &&
        length >= 1) {
        if (::write(ep0_, &byte, 1) < 0)  // the highest LUN: 0
            std::fprintf(stderr, "zt-usb-drive: Get Max LUN: %s\n", std::strerror(errno));
        return;
    }
    if (type == (USB_DIR_OUT | classToInterface) && setup.bRequest == kBulkOnlyReset &&
        value == 0 && length == 0) {
        onEvent(ControlEvent::Reset);
        if (::read(ep0_, &byte, 0) < 0)  // the status stage
            std::fprintf(stderr, "zt-usb-drive: reset: %s\n", std::strerror(errno));
        return;
    }
    std::fprintf(stderr, "zt-usb-drive: request %02x/%02x stalled\n", type, setup.bRequest);
    const ssize_t stalled = (type & USB_DIR_IN) ? ::read(ep0_, &byte, 0) : ::write(ep0_, &byte, 0);
    (void)stalled;  // fails with EL2HLT once the stall is made
}

template <typename Io>
std::size_t FunctionFsEndpoints::transfer(Io io) {
    for (;;) {
        sessions_.check(session_);
        ssize_t n = 0;
        {
            Session::Interruptible interruptible;
            n = io();
        }
        if (n >= 0)
            return std::size_t(n);
        if (errno == EINTR)
            continue;  // a reset interrupts: the check above tells
        // The function was disabled under the call (ESHUTDOWN), or worse: wait a little, so
        // that a function gone for good is not asked again at once, and start over.
        std::fprintf(stderr, "zt-usb-drive: bulk endpoint: %s\n", std::strerror(errno));
        timespec pause{0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        throw SessionEnded();
    }
}

std::size_t FunctionFsEndpoints::receive(std::uint8_t* data, std::size_t length) {
    return transfer([&] { return ::read(function_.bulkOut(), data, length); });
}

void FunctionFsEndpoints::send(const std::uint8_t* data, std::size_t length) {
    std::size_t sent = 0;
    while (sent < length) {
        const std::size_t n =
            transfer([&] { return ::write(function_.bulkIn(), data + sent, length - sent); });
        if (n == 0)
            throw SessionEnded();
        sent += n;
    }
}

void FunctionFsEndpoints::halt(int fd, bool byReading) {
    for (;;) {
        sessions_.check(session_);
        std::uint8_t byte = 0;
        ssize_t n = 0;
        {
            Session::Interruptible interruptible;
            n = byReading ? ::read(fd, &byte, 1) : ::write(fd, &byte, 1);
        }
        if (n < 0 && errno == EBADMSG)
            return;  // halted
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The controller holds IN data the host has not taken yet (a short write sits in
            // its FIFO once the call has returned): the halt must wait until it has gone.
            sessions_.sleepUntil(session_, wallClock() + 0.01);
            continue;
        }
        std::fprintf(stderr, "zt-usb-drive: halting a bulk endpoint: %s\n",
                     n < 0 ? std::strerror(errno) : "it moved data instead");
        throw SessionEnded();
    }
}

void FunctionFsEndpoints::haltIn() {
    halt(function_.bulkIn(), true);
}

void FunctionFsEndpoints::haltOut() {
    halt(function_.bulkOut(), false);
}

}  // namespace plat::emu
