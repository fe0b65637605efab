// The process's entry point. Start-up comes first: the command line, the drivers (the simulated
// machine, or real drives served in this process or by the privileged helper), the clock, the
// language and the front-end. Then the utility's own entry point runs (app/main.h).
//
// A command line, machine description or master password file that cannot be used, a script
// that cannot be read or a front-end that cannot start ends the process with status 2 (an
// unusable command line with its reason and a pointer to --help on standard error); --help and
// --version end it with 0. Real drives are looked for only once everything else has started.
// --list installs no front-end: it prints the drives and ends (startup/drive_list.h).
#include "app/main.h"

#include <cstdlib>
#include <string>

#include "bundle.h"
#include "clock.h"
#include "command_line.h"
#include "front_end.h"
#include "machine.h"
#include "memory_guard.h"
#include "startup/command_line_reading.h"
#include "startup/drive_list.h"
#include "startup/drivers.h"
#include "startup/front_end_choice.h"

namespace {

// Scripts run on a virtual clock, people on the real one.
void installClock() {
    bool scripted = std::getenv("ZANTREL_SCRIPT") != nullptr;
    plat::installClock(scripted ? plat::makeVirtualClock() : plat::makeRealClock());
}

// The machine's tick count and language, or the locale's language when it names none.
void applyMachineSettings() {
    plat::clock().setStartTicks(plat::machine().ticks);
    const std::string& language = plat::machine().language;
    plat::setBundleLanguage(language.empty() ? plat::localeLanguage() : language);
}

}  // namespace

int main(int argc, char** argv) {
    const plat::CommandLine line = startup::readCommandLine(argc, argv);
    plat::hardenProcess();
    startup::DriverChoice drivers = startup::chooseDrivers(line);
    installClock();
    startup::installSimulatedMachine(drivers);
    applyMachineSettings();
    startup::startHelper(drivers);
    if (line.list) {
        startup::publishRealDrives(drivers);
        return startup::printDriveList(line.json);
    }
    // Chosen now, so that a bad script ends the run before the utility starts.
    plat::installFrontEnd(startup::chooseFrontEnd(line.display));
    startup::publishRealDrives(drivers);
    return ZantrelUnlockMain();
}
