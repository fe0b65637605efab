// Feeds arbitrary bytes to the strings table parser. A table it cannot use must come back
// empty-handed with a line and a problem; anything else that goes wrong is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "corefoundation/strings_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    plat::StringsTableProblem problem;
    std::optional<plat::StringsTable> table = plat::parseStringsTable(text, problem);
    if (!table && (problem.line < 1 || problem.problem.empty()))
        std::abort();  // a problem must say where and what
    if (table) {
        for (const auto& [key, value] : *table)
            if (key.empty())
                std::abort();  // every key names a text
    }
    return 0;
}
