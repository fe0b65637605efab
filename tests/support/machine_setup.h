// Installs a simulated machine in the test process, and reads the bus log compactly.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zt::test {

// Installs the machine described by json (as ZANTREL_MACHINE would) and resets the state.
void installMachine(const nlohmann::json& machine);

// The bus log since the machine was installed, one entry per line, with a command's data
// fields left out: "open bridge0", "cmd bridge0 4 -> 0x00000000", "close bridge0", ...
std::vector<std::string> busTrace();

}  // namespace zt::test
