#include "ui_model.h"

namespace plat {

Ui& ui() {
    static Ui* model = new Ui;  // windows live until the process ends
    return *model;
}

void wipeTypedTexts() {
    for (auto& window : ui().windows)
        for (auto& control : window->controls)
            if (control->kind == ControlKind::EditText ||
                control->kind == ControlKind::PasswordText)
                control->text.clear();
}

Control* findControl(Window& window, SInt32 id) {
    for (auto& control : window.controls)
        if (control->id == id && control->signature != 0)
            return control.get();
    return nullptr;
}

}  // namespace plat
