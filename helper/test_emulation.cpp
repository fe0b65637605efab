#include "helper/test_emulation.h"

#include <dlfcn.h>
#include <unistd.h>

namespace plat::helper {

bool emulationAllowed() {
    uid_t real = 0, effective = 0, saved = 0;
    if (getresuid(&real, &effective, &saved) != 0 || real == 0 || effective == 0 || saved == 0)
        return false;
    return dlsym(RTLD_DEFAULT, "zt_emulated_disks_loaded") != nullptr;
}

std::vector<std::string> emulationFolders() {
    std::vector<std::string> folders;
    if (!emulationAllowed())
        return folders;
    using StateFile = const char* (*)(int);
    auto stateFile =
        reinterpret_cast<StateFile>(dlsym(RTLD_DEFAULT, "zt_emulated_disk_state_file"));
    for (int i = 0; stateFile && stateFile(i); ++i) {
        std::string path = stateFile(i);
        auto slash = path.rfind('/');
        folders.push_back(slash == 0 ? "/" : path.substr(0, slash));
    }
    return folders;
}

}  // namespace plat::helper
