// Keys and clicks turned into focus moves, menu navigation and the platform's user input.
#include "terminal/interaction.h"

#include <string.h>

#include <algorithm>

#include "corefoundation/utf8.h"

namespace plat::terminal {

namespace {

using Kind = Key::Kind;

// index moved by step around a ring of count places.
int around(int index, int step, int count) {
    return ((index + step) % count + count) % count;
}

Reaction bell() {
    Reaction reaction;
    reaction.bell = true;
    return reaction;
}

Reaction send(UserInput input) {
    Reaction reaction;
    reaction.input = std::move(input);
    return reaction;
}

Reaction command(FourCharCode code) {
    UserInput input;
    input.kind = UserInput::Kind::Command;
    input.command = code;
    return send(std::move(input));
}

Reaction dismiss(DialogItemIndex item) {
    UserInput input;
    input.kind = UserInput::Kind::DismissAlert;
    input.item = item;
    return send(std::move(input));
}

Reaction setValue(const Control& checkbox, SInt32 value) {
    UserInput input;
    input.kind = UserInput::Kind::SetValue;
    input.controlId = checkbox.id;
    input.value = value;
    return send(std::move(input));
}

// The field's whole new text: what it holds with the character added, built in wiped memory.
Reaction typeInto(const Control& field, char32_t character) {
    struct {
        char data[4];
        std::size_t length = 0;
        void push_back(char c) { data[length++] = c; }
    } bytes;
    appendUtf8(bytes, character);
    UserInput input;
    input.kind = UserInput::Kind::SetText;
    input.controlId = field.id;
    input.text.assign(field.text.view());
    input.text.append(std::string_view(bytes.data, bytes.length));
    explicit_bzero(bytes.data, sizeof bytes.data);
    return send(std::move(input));
}

Reaction eraseLastCharacter(const Control& field) {
    if (field.text.empty())
        return bell();
    UserInput input;
    input.kind = UserInput::Kind::SetText;
    input.controlId = field.id;
    input.text.assign(field.text.view());
    input.text.popCharacter();
    return send(std::move(input));
}

bool isTextField(const Control& control) {
    return control.kind == ControlKind::EditText || control.kind == ControlKind::PasswordText;
}

// Space or a click on a checkbox or button.
Reaction press(const Control& control) {
    if (control.kind == ControlKind::Checkbox)
        return setValue(control, control.value == 0 ? 1 : 0);
    if (control.kind == ControlKind::PushButton)
        return command(control.command);
    return {};
}

}  // namespace

ViewState Interaction::view(const Ui& ui) {
    ViewState view;
    const Window* front = ui.frontWindow();
    if (!front) {
        focus_ = nullptr;
    } else {
        std::vector<const Control*> order = focusOrder(*front);
        auto contains = [&](const Control* c) {
            return c && std::find(order.begin(), order.end(), c) != order.end();
        };
        if (!contains(focus_))
            focus_ = contains(front->focus) ? front->focus : order.empty() ? nullptr : order[0];
    }
    view.focus = focus_;
    if (front != scrolled_) {
        scrolled_ = front;
        textScroll_ = 0;
    }
    view.textScroll = textScroll_;
    if (ui.alert && ui.alert != alert_)
        alertShown(*ui.alert);
    view.alertFocus = alertFocus_;
    if (ui.alert || !ui.menuBar)
        openMenu_ = -1;  // an alert closes the menu bar
    view.openMenu = openMenu_;
    view.menuItem = menuItem_;
    return view;
}

void Interaction::alertShown(const Alert& alert) {
    alert_ = &alert;
    alertFocus_ = 0;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i)
        if (alert.buttons[i].isDefault)
            alertFocus_ = i;
}

Reaction Interaction::onKey(const Ui& ui, const Key& key, const Frame& shown) {
    view(ui);  // the focus and menu state follow the model as it is now
    if (key.kind == Kind::FocusIn || key.kind == Kind::FocusOut) {
        UserInput input;
        input.kind =
            key.kind == Kind::FocusIn ? UserInput::Kind::Activate : UserInput::Kind::Deactivate;
        return send(std::move(input));
    }
    if (shown.tooSmall && key.kind != Kind::Quit)
        return {};  // nothing of the window is to be seen, so nothing of it is worked
    if (key.kind == Kind::Pasted)
        return onPaste(ui, key);
    if (key.kind == Kind::Click)
        return onClick(ui, key, shown);
    if (openMenu_ >= 0)
        return onMenuKey(ui, key);
    if (ui.alert)
        return onAlertKey(*ui.alert, key);
    if ((key.kind == Kind::Up || key.kind == Kind::Down) && shown.scrollLimit > 0) {
        const int from = std::clamp(textScroll_, 0, shown.scrollLimit);
        textScroll_ = std::clamp(from + (key.kind == Kind::Up ? -1 : 1), 0, shown.scrollLimit);
        return {};
    }
    return onWindowKey(ui, key);
}

void Interaction::openMenu(const Ui& ui, int menu) {
    if (!ui.menuBar || ui.menuBar->menus.empty())
        return;
    int count = int(ui.menuBar->menus.size());
    openMenu_ = around(menu, 0, count);
    menuItem_ = 0;
}

Reaction Interaction::onMenuKey(const Ui& ui, const Key& key) {
    const Menu& menu = ui.menuBar->menus[std::size_t(openMenu_)];
    int items = int(menu.items.size());
    switch (key.kind) {
        case Kind::Left:
        case Kind::Right:
            openMenu(ui, openMenu_ + (key.kind == Kind::Left ? -1 : 1));
            return {};
        case Kind::Up:
        case Kind::Down:
        case Kind::Tab:
        case Kind::BackTab:
            if (items > 0) {
                int step = key.kind == Kind::Up || key.kind == Kind::BackTab ? -1 : 1;
                menuItem_ = around(menuItem_, step, items);
            }
            return {};
        case Kind::Enter:
            if (menuItem_ < items) {
                FourCharCode code = menu.items[std::size_t(menuItem_)].command;
                openMenu_ = -1;
                return command(code);
            }
            return bell();
        case Kind::Escape:
        case Kind::MenuBar:
            openMenu_ = -1;
            return {};
        case Kind::Quit:
            openMenu_ = -1;
            return command(kHICommandQuit);
        default:
            return bell();
    }
}

Reaction Interaction::onAlertKey(const Alert& alert, const Key& key) {
    std::size_t count = alert.buttons.size();
    switch (key.kind) {
        case Kind::Tab:
        case Kind::Right:
        case Kind::Down:
            alertFocus_ = count ? (alertFocus_ + 1) % count : 0;
            return {};
        case Kind::BackTab:
        case Kind::Left:
        case Kind::Up:
            alertFocus_ = count ? (alertFocus_ + count - 1) % count : 0;
            return {};
        case Kind::Enter:
            for (const AlertButton& button : alert.buttons)
                if (button.isDefault)
                    return dismiss(button.item);
            return bell();
        case Kind::Escape:
            for (const AlertButton& button : alert.buttons)
                if (button.isCancel)
                    return dismiss(button.item);
            return bell();
        case Kind::Character:
            if (key.character == U' ' && alertFocus_ < count)
                return dismiss(alert.buttons[alertFocus_].item);
            return bell();
        default:
            return bell();  // the alert is modal: no menus, no quitting
    }
}

void Interaction::moveFocus(const Window& window, int step) {
    std::vector<const Control*> order = focusOrder(window);
    if (order.empty())
        return;
    auto at = std::find(order.begin(), order.end(), focus_);
    int index = at == order.end() ? 0 : int(at - order.begin());
    int count = int(order.size());
    focus_ = order[std::size_t(around(index, step, count))];
}

Reaction Interaction::onWindowKey(const Ui& ui, const Key& key) {
    const Window* front = ui.frontWindow();
    switch (key.kind) {
        case Kind::MenuBar:
            openMenu(ui, 0);
            return {};
        case Kind::Quit:
            return command(kHICommandQuit);
        default:
            break;
    }
    if (!front)
        return {};
    switch (key.kind) {
        case Kind::Tab:
        case Kind::Down:
            moveFocus(*front, 1);
            return {};
        case Kind::BackTab:
        case Kind::Up:
            moveFocus(*front, -1);
            return {};
        case Kind::Enter:
            if (const Control* button = defaultButton(*front))
                return command(button->command);
            return {};
        case Kind::Escape:
            if (const Control* button = cancelButton(*front))
                return command(button->command);
            return {};
        case Kind::Backspace:
            if (focus_ && isTextField(*focus_))
                return eraseLastCharacter(*focus_);
            return bell();
        case Kind::Character:
            if (focus_ && isTextField(*focus_))
                return typeInto(*focus_, key.character);
            if (focus_ && key.character == U' ')
                return press(*focus_);
            return bell();
        default:
            return {};
    }
}

// A pasted character goes into the focused field; anywhere else a paste does nothing.
Reaction Interaction::onPaste(const Ui& ui, const Key& key) {
    if (openMenu_ >= 0 || ui.alert || !ui.frontWindow() || !focus_ || !isTextField(*focus_))
        return {};
    return typeInto(*focus_, key.character);
}

Reaction Interaction::onClick(const Ui& ui, const Key& key, const Frame& shown) {
    const HitRegion* region = regionAt(shown, key.row, key.col);
    if (openMenu_ >= 0) {
        int open = openMenu_;
        openMenu_ = -1;  // any click closes the open menu
        if (region && region->kind == HitRegion::Kind::MenuItem && region->menu == open &&
            ui.menuBar && std::size_t(region->menuItem) < ui.menuBar->menus[open].items.size())
            return command(ui.menuBar->menus[open].items[std::size_t(region->menuItem)].command);
        if (region && region->kind == HitRegion::Kind::MenuTitle && region->menu != open)
            openMenu(ui, region->menu);
        return {};
    }
    if (!region)
        return {};
    if (region->kind == HitRegion::Kind::AlertButton)
        return ui.alert ? dismiss(region->item) : Reaction{};
    if (ui.alert)
        return bell();
    if (region->kind == HitRegion::Kind::MenuTitle) {
        openMenu(ui, region->menu);
        return {};
    }
    const Control* control = region->control;
    if (!control || control->window != ui.frontWindow())
        return {};  // the screen changed since the click
    focus_ = control;
    return press(*control);
}

}  // namespace plat::terminal
