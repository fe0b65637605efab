// Hooks for tests: inspect and reset the platform between cases. They exist in the test build
// only (the zt_platform_testing objects), never in the shipped executable.
#pragma once

#include <cstddef>
#include <string>

#include "secret_testing.h"

namespace plat::testing {

// IOKit objects handed out and not yet released, and connections open.
std::size_t outstandingObjects();
std::size_t openConnections();
// Whether the bus log is also kept in memory (off in a real run).
void keepBusLogInMemory(bool keep);
// Every bus-log line since the last machine was installed, as it would go to commandLog.
const std::string& busLog();

}  // namespace plat::testing
