// The model objects that an interface file describes.
#include "bundle.h"
#include "toolbox/nib_file.h"

namespace plat::nib {

// A key is looked up through localizedText at each call, so a built object shows the strings table
// as it is when the object is created, not as it was when the file was parsed.
std::string Text::resolve() const {
    return isKey ? localizedText(value) : value;
}

// Menus and their items keep the order of the file; each title and shortcut is resolved once,
// here.
std::unique_ptr<MenuBar> buildMenuBar(const MenuBarDescription& description) {
    auto menuBar = std::make_unique<MenuBar>();
    menuBar->name = description.name;
    for (const MenuDescription& describedMenu : description.menus) {
        Menu menu;
        menu.title = describedMenu.title.resolve();
        for (const MenuItemDescription& item : describedMenu.items)
            menu.items.push_back({item.title.resolve(), item.command, item.shortcut.resolve()});
        menuBar->menus.push_back(std::move(menu));
    }
    return menuBar;
}

std::unique_ptr<Window> buildWindow(const WindowDescription& description) {
    auto window = std::make_unique<Window>();
    window->name = description.name;
    window->title = description.title.resolve();
    for (const ControlDescription& described : description.controls) {
        auto control = std::make_unique<Control>();
        // Each control records the window that holds it; the pointer is taken from the new window,
        // and moving the unique_ptr out on return does not change the window's address.
        control->window = window.get();
        control->kind = described.kind;
        // Only a control written with an id gets the 'ZEF ' signature; without one, the signature
        // is 0 and the id is 0 as well, because the parser leaves it at 0.
        control->signature = described.hasId ? FOUR_CHAR_CODE("ZEF ") : 0;
        control->id = described.id;
        control->title = described.title.resolve();
        control->command = described.command;
        control->isDefault = described.isDefault;
        control->isCancel = described.isCancel;
        control->text.assign(described.text.resolve());
        control->value = described.value;
        control->minimum = described.minimum;
        control->maximum = described.maximum;
        window->controls.push_back(std::move(control));
    }
    return window;
}

}  // namespace plat::nib
