// The platform's start-up, before the utility's main runs: reads the simulated machine,
// chooses the clock and the front-end. A description that cannot be used, a script that
// cannot be read or a front-end that cannot start ends the process with status 2.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "clock.h"
#include "front_end.h"
#include "machine.h"

namespace {

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "zantrel-unlock: %s\n", message.c_str());
    std::exit(2);
}

__attribute__((constructor)) void startPlatform() {
    bool scripted = std::getenv("ZANTREL_SCRIPT") != nullptr;
    plat::installClock(scripted ? plat::makeVirtualClock() : plat::makeRealClock());
    if (const char* path = std::getenv("ZANTREL_MACHINE")) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            refuse(std::string("cannot read the machine description ") + path);
        std::ostringstream text;
        text << in.rdbuf();
        try {
            plat::installMachine(plat::parseMachine(text.str(), path));
        } catch (const plat::MachineError& e) {
            refuse(e.what());
        }
    }
    plat::clock().setStartTicks(plat::machine().ticks);
    plat::frontEnd();  // chosen now, so that a bad script ends the run before the utility starts
}

}  // namespace
