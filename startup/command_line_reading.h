// The command line as start-up reads it: --help and --version are answered here.
#pragma once

#include "command_line.h"

namespace startup {

// The command line of a run. --help and --version print the usage or the version on standard
// output and end the process with status 0; a command line that cannot be used ends it with
// status 2, its reason and a pointer to --help on standard error.
plat::CommandLine readCommandLine(int argc, char** argv);

}  // namespace startup
