// Interface files: the menu bar and the windows of the application, described in a small
// line-based text format, <bundle>/<name>.interface (UTF-8). One statement a line; a '#' that
// begins a word starts a comment to the end of the line; indentation is free. An object runs
// from its first line to a line "end":
//
//   menubar <name>                 then, up to "end":
//     menu title <text>
//     item title <text> [command <code>] [shortcut <text>]     (belongs to the last menu)
//   window <name> title <text>     then, up to "end", one control a line, in display order:
//     static-text   [id <n>] [text <text>]
//     edit-text     [id <n>] [title <text>] [text <text>]
//     password-text [id <n>] [title <text>]
//     checkbox      [id <n>] title <text> [value <n>] [min <n>] [max <n>]   (0..2 unless given)
//     button        [id <n>] title <text> [command <code>] [default] [cancel]
//     progress-bar  [id <n>] [value <n>] [min <n>] [max <n>]               (0..100 unless given)
//
// Properties may come in any order. <name>: letters, digits and '_', unique in the file.
// <text>: a literal in double quotes (escapes \" \\ \n) or @Key, a key of the default strings
// table, looked up when the object is created. <code>: four ASCII characters in single quotes,
// e.g. 'ok  '. <n>: a decimal 32-bit number. An id gives the control the signature 'ZEF ' and
// that number, unique in its window; a control without one has signature 0. A window has at
// most one default and one cancel button; min <= value <= max, and value starts at min.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui_model.h"

namespace plat::nib {

// A text as written: a literal, or a key of the strings table.
struct Text {
    bool isKey = false;
    std::string value;

    // The text to show: the localized text of a key, or the literal.
    std::string resolve() const;
};

struct ControlDescription {
    ControlKind kind = ControlKind::StaticText;
    bool hasId = false;
    SInt32 id = 0;
    Text title;
    Text text;
    FourCharCode command = 0;
    bool isDefault = false;
    bool isCancel = false;
    SInt32 value = 0;
    SInt32 minimum = 0;
    SInt32 maximum = 0;
};

struct WindowDescription {
    std::string name;
    Text title;
    std::vector<ControlDescription> controls;
};

struct MenuItemDescription {
    Text title;
    FourCharCode command = 0;
    Text shortcut;
};

struct MenuDescription {
    Text title;
    std::vector<MenuItemDescription> items;
};

struct MenuBarDescription {
    std::string name;
    std::vector<MenuDescription> menus;
};

// A parsed interface file: its objects in the order written.
struct InterfaceFile {
    std::vector<MenuBarDescription> menuBars;
    std::vector<WindowDescription> windows;
};

// Parses the text of an interface file; throws FileProblem (corefoundation/text_file.h) with
// the first problem found in a file that cannot be used.
InterfaceFile parseInterfaceFile(std::string_view text);

// The model objects of a menu bar and of a window (hidden, no focus), texts localized now.
std::unique_ptr<MenuBar> buildMenuBar(const MenuBarDescription& description);
std::unique_ptr<Window> buildWindow(const WindowDescription& description);

}  // namespace plat::nib
