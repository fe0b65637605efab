// Feeds arbitrary bytes to the machine description parser. A description it cannot use must
// be refused with a MachineError that names the file; any other exception or crash is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        plat::parseMachine(text, "fuzz.json");
    } catch (const plat::MachineError& e) {
        if (std::string(e.what()).rfind("fuzz.json: ", 0) != 0)
            std::abort();  // the problem must name the file
    }
    return 0;
}
