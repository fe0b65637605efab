// Windows: showing, hiding, stacking and the keyboard focus.
#include <algorithm>

#include "front_end.h"
#include "toolbox/live_objects.h"

namespace plat {

namespace {
void removeFromStacking(Window* window) {
    auto& stacking = ui().stacking;
    stacking.erase(std::remove(stacking.begin(), stacking.end(), window), stacking.end());
}
}  // namespace

}  // namespace plat

// Gives the focus to a control of the window; kControlFocusNoPart takes it from that control.
OSErr SetKeyboardFocus(WindowRef inWindow, ControlRef inControl, ControlFocusPart inPart) {
    plat::Window* window = plat::liveWindow(inWindow);
    if (!window)
        return errInvalidWindowRef;
    if (inControl == nullptr)
        return paramErr;
    plat::Control* control = plat::liveControl(inControl);
    if (!control || control->window != window)
        return errUnknownControl;
    if (inPart == kControlFocusNoPart) {
        if (window->focus == control)
            window->focus = nullptr;
        return noErr;
    }
    window->focus = control;
    plat::frontEnd().focusMoved(*control);
    return noErr;
}

// Makes the window visible and the front window.
void ShowWindow(WindowRef window) {
    plat::Window* shown = plat::liveWindow(window);
    if (!shown)
        return;
    shown->visible = true;
    plat::removeFromStacking(shown);
    plat::ui().stacking.push_back(shown);
    plat::frontEnd().windowShown(*shown);
}

// Makes the window invisible; the window behind it, if any, becomes the front window.
void HideWindow(WindowRef window) {
    plat::Window* hidden = plat::liveWindow(window);
    if (!hidden)
        return;
    hidden->visible = false;
    plat::removeFromStacking(hidden);
    plat::frontEnd().windowHidden(*hidden);
}
