// Ending a start that cannot go on.
#include "startup/start_refusal.h"

#include <cstdio>
#include <cstdlib>

namespace startup {

void refuseStart(const std::string& message) {
    std::fprintf(stderr, "zantrel-unlock: %s\n", message.c_str());
    std::exit(2);
}

}  // namespace startup
