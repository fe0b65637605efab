/*
 * Turns a window or control reference back into its object by searching the windows ui() now
 * holds; null or unmatched references give null.
 */
#include "toolbox/live_objects.h"

namespace plat {

Window* liveWindow(WindowRef ref) {
    if (ref == nullptr)
        return nullptr;
    for (const auto& window : ui().windows)
        if (toRef(window.get()) == ref)
            return window.get();
    return nullptr;
}

Control* liveControl(ControlRef ref) {
    if (ref == nullptr)
        return nullptr;
    // A control is found only while its window is still listed in ui().windows.
    for (const auto& window : ui().windows)
        for (const auto& control : window->controls)
            if (toRef(control.get()) == ref)
                return control.get();
    return nullptr;
}

}  // namespace plat
