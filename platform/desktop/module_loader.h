// Finding and loading the desktop front-end's module (desktop_module.h).
#pragma once

#include <string>

#include "front_end.h"

namespace plat {

// The module's path: fromEnvironment ($ZANTREL_DESKTOP_MODULE) when set and not empty; else
// the module beside the executable when it is there (the build tree); else its installed place
// relative to the executable's folder (also when it is not there, so that what is missing is
// named by its installed place).
std::string findDesktopModule(const char* fromEnvironment, const std::string& executableDirectory);

// Loads the module and makes its front-end. Throws std::runtime_error, saying why, when the
// module is missing or unusable or the front-end cannot start.
FrontEnd* loadDesktopFrontEnd();

}  // namespace plat
