// The platform's start-up, before the utility's main runs (the executable is linked with
// --wrap=main, so the process enters here once every static object exists): reads the command
// line, the simulated machine or the real drives, chooses the clock, the language and the
// front-end. A command line, description or master password file that cannot be used, a script
// that cannot be read or a front-end that cannot start ends the process with status 2 (an
// unusable command line with its reason and a pointer to --help on standard error); --help and
// --version end it with 0.
// Real drives are looked for only once everything else has started; without root rights they
// are served by the privileged helper (helper/helper_launch.h), which is started before the
// front-end takes the terminal, where sudo may ask for a password.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bundle.h"
#include "clock.h"
#include "command_line.h"
#include "corefoundation/text_file.h"
#include "front_end.h"
#include "helper/helper_launch.h"
#include "machine.h"
#include "memory_guard.h"
#include "sat/disk_node.h"
#include "sat/master_password.h"
#include "sat/sat_driver.h"

namespace {

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "zantrel-unlock: %s\n", message.c_str());
    std::exit(2);
}

plat::CommandLine readCommandLine(int argc, char** argv) {
    try {
        return plat::parseCommandLine(argc, argv);
    } catch (const plat::CommandLineError& e) {
        std::fprintf(stderr,
                     "zantrel-unlock: %s\nTry 'zantrel-unlock --help' for more information.\n",
                     e.what());
        std::exit(2);
    }
}

void startPlatform(int argc, char** argv) {
    plat::CommandLine line = readCommandLine(argc, argv);
    if (line.action == plat::CommandLine::Action::Help) {
        std::fputs(plat::usageText().c_str(), stdout);
        std::exit(0);
    }
    if (line.action == plat::CommandLine::Action::Version) {
        std::fputs(plat::versionText().c_str(), stdout);
        std::exit(0);
    }
    plat::hardenProcess();
    const char* machinePath = std::getenv("ZANTREL_MACHINE");
    if (machinePath && !line.devices.empty())
        refuse(
            "--device names a real drive, ZANTREL_MACHINE a simulated machine: use one or "
            "the other");
    // Only whole disks are served: a partition or a SCSI generic node is refused here, with
    // the disk to name instead, before anything is opened (the driver refuses them too).
    for (const std::string& device : line.devices) {
        std::string problem = plat::sat::wholeDiskProblem(device);
        if (!problem.empty())
            refuse(problem);
    }
    std::shared_ptr<const plat::sat::MasterPassword> master;
    if (!line.masterPasswordFile.empty()) {
        try {
            master = std::make_shared<const plat::sat::MasterPassword>(
                plat::sat::readMasterPasswordFile(line.masterPasswordFile));
        } catch (const plat::sat::MasterPasswordError& e) {
            refuse(e.what());
        }
    }

    bool scripted = std::getenv("ZANTREL_SCRIPT") != nullptr;
    plat::installClock(scripted ? plat::makeVirtualClock() : plat::makeRealClock());
    if (machinePath) {
        std::string text, error;
        if (!plat::readTextFile(machinePath, text, error))
            refuse(std::string("cannot read the machine description ") + machinePath + ": " +
                   error);
        try {
            plat::installMachine(plat::parseMachine(text, machinePath));
        } catch (const plat::MachineError& e) {
            refuse(e.what());
        }
    }
    plat::clock().setStartTicks(plat::machine().ticks);
    const std::string& language = plat::machine().language;
    plat::setBundleLanguage(language.empty() ? plat::localeLanguage() : language);
    std::string helperError;
    plat::helper::HelperChoice helper =
        plat::helper::chooseHelper(std::getenv("ZANTREL_HELPER"), geteuid(), helperError);
    if (!machinePath && !helperError.empty())
        refuse(helperError);
    std::shared_ptr<plat::sat::DriveService> remote;
    if (!machinePath && helper.mode == plat::helper::HelperMode::Privileged)
        remote = plat::helper::startHelperService(helper, line.devices, master.get());
    plat::askForDisplay(line.display);
    plat::frontEnd();  // chosen now, so that a bad script ends the run before the utility starts
    if (machinePath)
        return;
    if (helper.mode == plat::helper::HelperMode::InProcess)
        plat::sat::installRealDrives(line.devices, std::move(master));
    else
        plat::sat::publishDrives(
            remote ? remote : plat::helper::startHelperService(helper, line.devices, master.get()));
}

}  // namespace

extern "C" int __real_main(int argc, char** argv);

extern "C" int __wrap_main(int argc, char** argv) {
    startPlatform(argc, argv);
    return __real_main(argc, argv);
}
