// What the interface shows: the menu bar, the windows with their controls, and the alert on
// screen. The platform owns this model and keeps it current; a front-end presents it and
// turns the user's actions into input (front_end.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Carbon.h"
#include "secure_text.h"

namespace plat {

struct EventTargetObject;  // event_targets.cpp
struct Window;

enum class ControlKind { StaticText, EditText, PasswordText, Checkbox, PushButton, ProgressBar };

struct Control {
    Window* window = nullptr;
    ControlKind kind = ControlKind::StaticText;
    OSType signature = 0;  // 'ZEF ' for controls the utility finds by ID, 0 for none
    SInt32 id = 0;
    std::string title;         // label of a field, checkbox or button (already localized)
    FourCharCode command = 0;  // push button: the command it sends
    bool isDefault = false;    // push button: answers Enter
    bool isCancel = false;     // push button: answers Esc
    SecureText text;           // edit and password fields: what was typed; static text: shown
    SInt32 value = 0;
    SInt32 minimum = 0;
    SInt32 maximum = 0;
    bool indeterminate = false;  // progress bar: activity shown, no fraction done
};

struct Window {
    std::string name;   // the interface-file object name, e.g. "MainWindow"
    std::string title;  // localized
    bool visible = false;
    std::vector<std::unique_ptr<Control>> controls;
    Control* focus = nullptr;
    EventTargetObject* target = nullptr;
};

struct MenuItem {
    std::string title;  // localized
    FourCharCode command = 0;
    std::string shortcut;  // e.g. "Ctrl-Q", shown beside the item, may be empty
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

struct MenuBar {
    std::string name;
    std::vector<Menu> menus;
};

struct AlertButton {
    DialogItemIndex item;  // 1 OK, 2 Cancel, 3 Other
    std::string label;
    bool isDefault = false;
    bool isCancel = false;
};

struct Alert {
    AlertType type = kAlertCautionAlert;
    std::string title;  // after ^0..^3 substitution
    std::string message;
    std::vector<AlertButton> buttons;  // in the order they are shown
};

struct Ui {
    std::unique_ptr<MenuBar> menuBar;              // null until set
    std::vector<std::unique_ptr<Window>> windows;  // every window created, never disposed
    std::vector<Window*> stacking;                 // visible windows, front last
    Alert* alert = nullptr;                        // the modal alert on screen, if any

    Window* frontWindow() const { return stacking.empty() ? nullptr : stacking.back(); }
};

// The one model of the run.
Ui& ui();

// Wipes what was typed into every edit and password field: the run no longer needs it.
void wipeTypedTexts();

// Control lookup by the utility's numbers in a window; null when it has none.
Control* findControl(Window& window, SInt32 id);

// Handle conversions between the toolbox references and the model.
inline Window* toWindow(WindowRef ref) {
    return reinterpret_cast<Window*>(ref);
}
inline WindowRef toRef(Window* window) {
    return reinterpret_cast<WindowRef>(window);
}
inline Control* toControl(ControlRef ref) {
    return reinterpret_cast<Control*>(ref);
}
inline ControlRef toRef(Control* control) {
    return reinterpret_cast<ControlRef>(control);
}

}  // namespace plat
