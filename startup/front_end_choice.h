// The front-end a run gets, chosen at start-up.
#pragma once

#include "command_line.h"
#include "front_end.h"

namespace startup {

// Makes the front-end: headless when ZANTREL_SCRIPT names a script (its transcript where
// ZANTREL_TRANSCRIPT says), otherwise the one the command line asks for or the surroundings
// suggest (plat::chooseFrontEndKind). One that cannot start ends the process with status 2 and
// the reason on standard error.
plat::FrontEnd* chooseFrontEnd(plat::CommandLine::Display asked);

}  // namespace startup
