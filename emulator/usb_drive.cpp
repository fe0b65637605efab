// zt-usb-drive: an emulated USB disk behind a USB-to-ATA bridge, as a FunctionFS gadget
// function. Run as root where the kernel has a USB device controller (dummy_hcd in a virtual
// machine), it is the USB mass storage device the kernel's usb-storage sees: Bulk-Only
// Transport (bulk_only.h), the SCSI commands of a bridge (scsi_target.h) and the emulated ATA
// drive of a disk description (disk_file.h), whose state file it shares with whoever else
// reads or sets up the disk.
//
//   option              meaning
//   ------------------  ----------------------------------------------------------------------
//   --functionfs DIR    the mounted FunctionFS instance (DIR/ep0): the descriptors and strings
//                       are written there and the endpoints it then has are opened
//   --disks FILE        the disk description (the one ZT_EMULATED_DISKS names for the preload
//                       library)
//   --index N           which disk of it (default 0)
//   --data FILE         the drive's sectors: a sparse file, created when missing, emptied once
//                       an erase unit has ended
//   --udc-file PATH     with --udc: the gadget's UDC file (/sys/kernel/config/usb_gadget/G/UDC)
//   --udc NAME          the device controller to bind the gadget to (dummy_udc.0) once the
//                       function is ready; the drive unbinds it (an empty line) to unplug
//   --ready-file PATH   created once the gadget is bound (without --udc: once the descriptors
//                       are written)
//   --verbose           each command on standard error
//
// It runs until it is killed, until ep0 fails, or until it has unplugged itself (the
// description's unplugAt); the exit status is then 0. A bad command line or description, or a
// function the kernel refuses, exits with 2.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/bulk_only.h"
#include "emulator/disk_file.h"
#include "emulator/functionfs.h"
#include "emulator/scsi_target.h"
#include "emulator/usb_session.h"

namespace plat::emu {

namespace {

struct Options {
    std::string functionFs;
    std::string disks;
    std::size_t index = 0;
    std::string data;
    std::string udcFile;
    std::string udc;
    std::string readyFile;
    bool verbose = false;
};

// The drive has left the bus.
struct Unplugged {};

// Once the control thread runs, it uses the command loop's objects to the end: the process
// ends without unwinding them.
[[noreturn]] void stop(int status) {
    std::fflush(stderr);
    std::_Exit(status);
}

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "zt-usb-drive: %s\n"
                 "usage: zt-usb-drive --functionfs DIR --disks DESCRIPTION.json [--index N] "
                 "--data FILE [--udc-file PATH --udc NAME] [--ready-file PATH] [--verbose]\n",
                 problem);
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (i + 1 >= argc)
            usage(("missing the value of " + name).c_str());
        const std::string value = argv[++i];
        if (name == "--functionfs")
            options.functionFs = value;
        else if (name == "--disks")
            options.disks = value;
        else if (name == "--index")
            options.index = std::size_t(std::strtoul(value.c_str(), nullptr, 10));
        else if (name == "--data")
            options.data = value;
        else if (name == "--udc-file")
            options.udcFile = value;
        else if (name == "--udc")
            options.udc = value;
        else if (name == "--ready-file")
            options.readyFile = value;
        else
            usage(("unknown option " + name).c_str());
    }
    if (options.functionFs.empty() || options.disks.empty() || options.data.empty())
        usage("--functionfs, --disks and --data are needed");
    if (options.udcFile.empty() != options.udc.empty())
        usage("--udc-file and --udc go together");
    return options;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        usage((path + ": cannot be read").c_str());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeText(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && written;
}

void addToHistory(const DiskDescription& disk, const std::string& entry) {
    LockedState locked(disk);
    locked.state().history.push_back(entry);
    locked.save(locked.drive());
}

// Plugged in, the drive is switched on: one that ran before (its state file is there) comes up
// as after a power cycle, locked again when it has a password.
void switchOn(const DiskDescription& disk) {
    const bool ranBefore = ::access(disk.stateFile.c_str(), F_OK) == 0;
    LockedState locked(disk);
    if (!ranBefore)
        return;
    AtaDrive drive = locked.drive();
    drive.powerCycle();
    locked.state().eraseEndsAt = 0;
    locked.state().history.push_back("power on");
    locked.save(drive);
}

std::string opcodeText(const std::uint8_t* cdb, std::size_t length) {
    char text[64];
    std::snprintf(text, sizeof text, "%02x", cdb[0]);
    std::string line = text;
    if ((cdb[0] == kScsiAtaPassThrough16 && length == 16) ||
        (cdb[0] == kScsiAtaPassThrough12 && length == 12)) {
        std::snprintf(text, sizeof text, " ata %02x", cdb[length == 16 ? 14 : 9]);
        line += text;
    }
    return line;
}

// The SCSI target as the bus sees it: late by the description's delay, gone at its unplug
// command.
class DriveCommands : public ScsiCommands {
  public:
    DriveCommands(const DiskDescription& disk, const Options& options, ScsiTarget& target,
                  const Session& sessions, const unsigned& session)
        : disk_(disk), options_(options), target_(target), sessions_(sessions), session_(session) {}

    DataIntent intent(const std::uint8_t* cdb, std::size_t cdbLength) override {
        if (disk_.unplugAt && unplugsAt(*disk_.unplugAt, cdb, cdbLength))
            unplug(cdb, cdbLength);
        return target_.intent(cdb, cdbLength);
    }

    CommandResult execute(const std::uint8_t* cdb, std::size_t cdbLength, std::uint8_t* data,
                          std::size_t length) override {
        if (disk_.answerDelayMs > 0)
            sessions_.sleepUntil(session_, wallClock() + disk_.answerDelayMs / 1000.0);
        CommandResult result = target_.execute(cdb, cdbLength, data, length);
        if (options_.verbose) {
            std::fprintf(stderr, "zt-usb-drive: %s: status %02x, %zu bytes\n",
                         opcodeText(cdb, cdbLength).c_str(), result.status, result.transferred);
        }
        return result;
    }

  private:
    [[noreturn]] void unplug(const std::uint8_t* cdb, std::size_t cdbLength) {
        addToHistory(disk_, "unplugged");
        std::fprintf(stderr, "zt-usb-drive: unplugged at %s\n", opcodeText(cdb, cdbLength).c_str());
        if (!options_.udcFile.empty() && !writeText(options_.udcFile, "\n")) {
            std::fprintf(stderr, "zt-usb-drive: cannot unbind through %s: %s\n",
                         options_.udcFile.c_str(), std::strerror(errno));
        }
        throw Unplugged();
    }

    const DiskDescription& disk_;
    const Options& options_;
    ScsiTarget& target_;
    const Session& sessions_;
    const unsigned& session_;
};

int run(const Options& options) {
    std::vector<DiskDescription> disks;
    try {
        disks = parseDisks(readWhole(options.disks), options.disks);
    } catch (const DiskError& e) {
        usage(e.what());
    }
    if (options.index >= disks.size())
        usage("--index names no disk of the description");
    const DiskDescription& disk = disks[options.index];
    try {
        switchOn(disk);
    } catch (const DiskError& e) {
        std::fprintf(stderr, "zt-usb-drive: %s\n", e.what());
        return 2;
    }

    Session sessions;
    unsigned session = sessions.begin();
    ScsiTarget target(disk, options.data, [&](double when) { sessions.sleepUntil(session, when); });
    DriveCommands commands(disk, options, target, sessions, session);
    FunctionFs function(options.functionFs);
    FunctionFsEndpoints endpoints(function, sessions, session);

    std::thread control([&] {
        function.serveControl([&](ControlEvent event) {
            std::fprintf(stderr, "zt-usb-drive: %s\n", controlEventName(event));
            if (event == ControlEvent::Reset)
                addToHistory(disk, "usb reset");
            if (event == ControlEvent::Reset || event == ControlEvent::Enabled ||
                event == ControlEvent::Disabled) {
                sessions.end();
            }
        });
        std::fprintf(stderr, "zt-usb-drive: ep0 closed, stopping\n");
        stop(0);
    });
    control.detach();

    if (!options.udcFile.empty() && !writeText(options.udcFile, options.udc)) {
        std::fprintf(stderr, "zt-usb-drive: cannot bind to %s through %s: %s\n",
                     options.udc.c_str(), options.udcFile.c_str(), std::strerror(errno));
        stop(2);
    }
    if (!options.readyFile.empty() && !writeText(options.readyFile, "ready\n")) {
        std::fprintf(stderr, "zt-usb-drive: cannot create %s: %s\n", options.readyFile.c_str(),
                     std::strerror(errno));
        stop(2);
    }

    bool awaitingReset = false;
    for (;;) {
        session = sessions.begin();
        try {
            while (awaitingReset) {
                // No wedge in FunctionFS: a host that clears the halts without a reset finds
                // them again.
                sessions.sleepUntil(session, wallClock() + 0.1);
                endpoints.haltIn();
                endpoints.haltOut();
            }
            if (serveOneCommand(endpoints, commands) == ServeOutcome::InvalidCbw) {
                std::fprintf(stderr, "zt-usb-drive: invalid CBW, waiting for a reset\n");
                awaitingReset = true;
            }
        } catch (const SessionEnded&) {
            awaitingReset = false;
        } catch (const Unplugged&) {
            stop(0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zt-usb-drive: %s\n", e.what());
            stop(2);
        }
    }
}

}  // namespace

}  // namespace plat::emu

int main(int argc, char** argv) {
    const plat::emu::Options options = plat::emu::parseOptions(argc, argv);
    try {
        return plat::emu::run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zt-usb-drive: %s\n", e.what());
        return 2;
    }
}
