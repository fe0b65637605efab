// Reading the command line, and answering --help and --version.
#include "startup/command_line_reading.h"

#include <cstdio>
#include <cstdlib>

namespace startup {

namespace {

plat::CommandLine parseOrRefuse(int argc, char** argv) {
    try {
        return plat::parseCommandLine(argc, argv);
    } catch (const plat::CommandLineError& e) {
        std::fprintf(stderr,
                     "zantrel-unlock: %s\nTry 'zantrel-unlock --help' for more information.\n",
                     e.what());
        std::exit(2);
    }
}

}  // namespace

plat::CommandLine readCommandLine(int argc, char** argv) {
    plat::CommandLine line = parseOrRefuse(argc, argv);
    if (line.action == plat::CommandLine::Action::Help) {
        std::fputs(plat::usageText().c_str(), stdout);
        std::exit(0);
    }
    if (line.action == plat::CommandLine::Action::Version) {
        std::fputs(plat::versionText().c_str(), stdout);
        std::exit(0);
    }
    return line;
}

}  // namespace startup
