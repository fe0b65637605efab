// How the launch finds pkexec and sudo (helper_launch.h). Built twice, like the platform's other
// hooked sources: as shipped it looks only in the system's program folders; the test build
// (ZT_TESTING) lets a test stand a program of its own in for pkexec, so that the helper can be
// started with root rights without the system's pkexec or sudo.
#include <cstdlib>
#include <cstring>

#include "helper/helper_launch.h"

namespace plat::helper {

std::string privilegeProgram(const char* name) {
#ifdef ZT_TESTING
    if (const char* standIn = std::getenv("ZT_TESTING_PRIVILEGE_PROGRAM"))
        return std::strcmp(name, "pkexec") == 0 ? std::string(standIn) : std::string();
#endif
    return systemProgram(name);
}

}  // namespace plat::helper
