// A start that cannot go on: the reason on standard error and exit status 2.
#pragma once

#include <string>

namespace startup {

// Says "zantrel-unlock: <message>" on standard error and ends the process with status 2.
[[noreturn]] void refuseStart(const std::string& message);

}  // namespace startup
