// The model objects that an interface file describes.
#include "bundle.h"
#include "toolbox/nib_file.h"

namespace plat::nib {

std::string Text::resolve() const {
    return isKey ? localizedText(value) : value;
}

std::unique_ptr<MenuBar> buildMenuBar(const MenuBarSpec& spec) {
    auto menuBar = std::make_unique<MenuBar>();
    menuBar->name = spec.name;
    for (const MenuSpec& menuSpec : spec.menus) {
        Menu menu;
        menu.title = menuSpec.title.resolve();
        for (const MenuItemSpec& item : menuSpec.items)
            menu.items.push_back({item.title.resolve(), item.command, item.shortcut.resolve()});
        menuBar->menus.push_back(std::move(menu));
    }
    return menuBar;
}

std::unique_ptr<Window> buildWindow(const WindowSpec& spec) {
    auto window = std::make_unique<Window>();
    window->name = spec.name;
    window->title = spec.title.resolve();
    for (const ControlSpec& controlSpec : spec.controls) {
        auto control = std::make_unique<Control>();
        control->window = window.get();
        control->kind = controlSpec.kind;
        control->signature = controlSpec.hasId ? FOUR_CHAR_CODE("ZEF ") : 0;
        control->id = controlSpec.id;
        control->title = controlSpec.title.resolve();
        control->command = controlSpec.command;
        control->isDefault = controlSpec.isDefault;
        control->isCancel = controlSpec.isCancel;
        control->text.assign(controlSpec.text.resolve());
        control->value = controlSpec.value;
        control->minimum = controlSpec.minimum;
        control->maximum = controlSpec.maximum;
        window->controls.push_back(std::move(control));
    }
    return window;
}

}  // namespace plat::nib
