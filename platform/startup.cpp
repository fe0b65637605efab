// The platform's start-up, before the utility's main runs (the executable is linked with
// --wrap=main, so the process enters here once every static object exists): reads the
// simulated machine, chooses the clock, the language and the front-end. A description that cannot
// be used, a script that cannot be read or a front-end that cannot start ends the process with
// status 2.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bundle.h"
#include "clock.h"
#include "corefoundation/text_file.h"
#include "front_end.h"
#include "machine.h"
#include "memory_guard.h"

namespace {

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "zantrel-unlock: %s\n", message.c_str());
    std::exit(2);
}

void startPlatform() {
    plat::hardenProcess();
    bool scripted = std::getenv("ZANTREL_SCRIPT") != nullptr;
    plat::installClock(scripted ? plat::makeVirtualClock() : plat::makeRealClock());
    if (const char* path = std::getenv("ZANTREL_MACHINE")) {
        std::string text, error;
        if (!plat::readTextFile(path, text, error))
            refuse(std::string("cannot read the machine description ") + path + ": " + error);
        try {
            plat::installMachine(plat::parseMachine(text, path));
        } catch (const plat::MachineError& e) {
            refuse(e.what());
        }
    }
    plat::clock().setStartTicks(plat::machine().ticks);
    const std::string& language = plat::machine().language;
    plat::setBundleLanguage(language.empty() ? plat::localeLanguage() : language);
    plat::frontEnd();  // chosen now, so that a bad script ends the run before the utility starts
}

}  // namespace

extern "C" int __real_main(int argc, char** argv);

extern "C" int __wrap_main(int argc, char** argv) {
    startPlatform();
    return __real_main(argc, argv);
}
