// Feeds arbitrary bytes to the strings table parser. A table it cannot use must be refused with
// a line and a problem; anything else that goes wrong is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corefoundation/strings_table.h"
#include "corefoundation/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        plat::StringsTable table = plat::parseStringsTable(text);
        for (const auto& [key, value] : table)
            if (key.empty())
                std::abort();  // every key names a text
    } catch (const plat::FileProblem& problem) {
        if (problem.line < 1 || problem.problem.empty())
            std::abort();  // a problem must say where and what
    }
    return 0;
}
