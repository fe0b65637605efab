// What the desktop front-end's module and the executable agree on. The module
// (zantrel-unlock-desktop.so, built with Qt) is loaded only when the desktop front-end is
// chosen, so that a run on the terminal or headless never maps Qt. It exports one C function,
// kDesktopFactory, of type DesktopFactory; the executable exports the few platform functions the
// module calls (desktop_exports.list).
#pragma once

#include "front_end.h"

namespace plat {

// Makes the desktop front-end. Null, with a message for a person in error[0..errorSize), when
// it cannot start.
using DesktopFactory = FrontEnd* (*)(char* error, unsigned long errorSize);

inline constexpr const char* kDesktopFactory = "zt_make_desktop_front_end";
inline constexpr const char* kDesktopModuleName = "zantrel-unlock-desktop.so";

}  // namespace plat
