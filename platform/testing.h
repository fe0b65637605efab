// Hooks for tests: inspect and reset the platform between cases.
#pragma once

#include <cstddef>
#include <string>

namespace plat::testing {

// IOKit objects handed out and not yet released, and connections open.
std::size_t outstandingObjects();
std::size_t openConnections();
// Every bus-log line since the last machine was installed, as it would go to commandLog.
const std::string& busLog();

}  // namespace plat::testing
