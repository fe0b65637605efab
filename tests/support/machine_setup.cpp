#include "support/machine_setup.h"

#include <cstring>
#include <regex>
#include <sstream>

#include "app/GlobalState.h"
#include "bridge/simulated_machine.h"
#include "machine.h"
#include "testing.h"

namespace zt::test {

void installMachine(const nlohmann::json& machine) {
    plat::testing::keepBusLogInMemory(true);
    plat::installMachine(plat::parseMachine(machine.dump(), "test-machine.json"));
    std::memset(&global, 0, sizeof(global));
}

std::vector<std::string> busTrace() {
    static const std::regex command(R"(^cmd (\S+) (\d+) in=\S+ out=\d+ -> (0x[0-9a-f]{8})$)");
    std::vector<std::string> trace;
    std::istringstream lines(plat::testing::busLog());
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, command))
            trace.push_back("cmd " + m[1].str() + " " + m[2].str() + " -> " + m[3].str());
        else
            trace.push_back(line);
    }
    return trace;
}

}  // namespace zt::test
