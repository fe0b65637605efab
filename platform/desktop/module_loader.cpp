// The desktop front-end's module, loaded only when that front-end is chosen.
#include "desktop/module_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "corefoundation/bundle_location.h"
#include "desktop/desktop_module.h"

#ifndef ZT_INSTALLED_DESKTOP_MODULE_DIR
// The installed folder, which the build may override; a relative value is resolved from the
// executable's parent folder below.
#define ZT_INSTALLED_DESKTOP_MODULE_DIR "lib/zantrel-unlock"
#endif

namespace plat {

namespace fs = std::filesystem;

std::string findDesktopModule(const char* fromEnvironment, const std::string& executableDirectory) {
    // An empty variable counts as unset and falls through to the searches.
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    std::error_code error;
    fs::path beside = fs::path(executableDirectory) / kDesktopModuleName;
    // error keeps a failed check from throwing; the module then counts as absent here.
    if (fs::is_regular_file(beside, error))
        return beside.string();
    fs::path installed = fs::path(ZT_INSTALLED_DESKTOP_MODULE_DIR) / kDesktopModuleName;
    // With the default and the program in /usr/bin this gives
    // /usr/bin/../lib/zantrel-unlock/zantrel-unlock-desktop.so, normalised to
    // /usr/lib/zantrel-unlock/zantrel-unlock-desktop.so.
    if (installed.is_relative())
        installed = fs::path(executableDirectory) / ".." / installed;
    return installed.lexically_normal().string();
}

FrontEnd* loadDesktopFrontEnd() {
    std::string path =
        findDesktopModule(std::getenv("ZANTREL_DESKTOP_MODULE"), executableDirectory());
    // Loaded for the rest of the run: the front-end lives until the process ends.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror gives the loader's reason; without one, the path with "unknown error" is
        // reported.
        const char* why = dlerror();
        throw std::runtime_error("cannot load the desktop front-end: " +
                                 std::string(why ? why : path + ": unknown error") +
                                 " (--terminal uses the terminal instead)");
    }
    // Looked up by its exported C name; the cast relies on that function having the DesktopFactory
    // type, which the module's entry asserts.
    auto factory = reinterpret_cast<DesktopFactory>(dlsym(module, kDesktopFactory));
    if (!factory)
        throw std::runtime_error("the desktop front-end " + path + " has no " + kDesktopFactory);
    // Starts empty so that a factory returning null without writing still yields a terminated
    // message; its size bounds what the factory writes.
    char error[512] = "";
    FrontEnd* frontEnd = factory(error, sizeof error);
    if (!frontEnd)
        throw std::runtime_error(std::string("the desktop front-end cannot start: ") + error);
    return frontEnd;
}

}  // namespace plat
