// Feeds arbitrary bytes to the input script parser. Every line it cannot use must become a
// Malformed action with its line and a problem; anything else that goes wrong is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "headless/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<plat::headless::ScriptAction> actions = plat::headless::parseScript(text);
    int previous = 0;
    for (const auto& action : actions) {
        if (action.line <= previous)
            std::abort();  // lines are numbered from 1, in order
        previous = action.line;
        if (action.kind == plat::headless::ScriptAction::Kind::Malformed &&
            (action.problem.empty() || !action.text.view().empty()))
            std::abort();  // a bad line says what is wrong and keeps no text
    }
    return 0;
}
