// Laying out the model on the terminal: the menu bar on the top line, the visible windows as
// centred boxes, an alert as a modal box over them, the open menu, and the key hint on the
// bottom line.
#include "terminal/layout.h"

#include <algorithm>
#include <cstdint>

#include "bundle.h"
#include "corefoundation/utf8.h"
#include "param_text.h"
#include "terminal/charset.h"

namespace plat::terminal {

namespace {

constexpr int kMinInner = 36;        // the narrowest box content
constexpr int kMaxWindowInner = 64;  // a window's content at most this wide
constexpr int kMaxAlertInner = 60;   // an alert's content at most this wide
constexpr int kSignWidth = 8;        // the caution sign and the gap after it
constexpr int kMinRows = 8;

// The next code point of a UTF-8 text at pos (advanced); a malformed byte is U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    return decodeUtf8(text, pos).value_or(U'\uFFFD');
}

int codePointWidth(char32_t cp) {
    if ((cp >= 0x0300 && cp <= 0x036F) || cp == 0x200B)
        return 0;
    bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The longest start of the text that fits in width cells.
std::string fitWidth(std::string_view text, int width) {
    std::size_t pos = 0;
    int used = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        int w = codePointWidth(nextCodePoint(text, pos));
        if (used + w > width)
            return std::string(text.substr(0, start));
        used += w;
    }
    return std::string(text);
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string padTo(std::string text, int width) {
    text = fitWidth(text, width);
    return text + std::string(std::size_t(std::max(0, width - displayWidth(text))), ' ');
}

// Text placed inside a box's content area, before the box is positioned.
struct Piece {
    int line = 0;
    int col = 0;
    std::string text;
    Style style = Style::Normal;
    bool hasRegion = false;
    HitRegion region;
};

struct Content {
    std::vector<Piece> pieces;
    int lines = 0;
    int cursorLine = -1;
    int cursorCol = -1;
};

void addPiece(Content& content, int line, int col, std::string text, Style style) {
    content.pieces.push_back({line, col, std::move(text), style, false, {}});
}

void addRegionPiece(Content& content, int line, int col, std::string text, Style style,
                    HitRegion region) {
    region.width = displayWidth(text);
    content.pieces.push_back({line, col, std::move(text), style, true, region});
}

struct BoxLines {
    const char* topLeft;
    const char* top;
    const char* topRight;
    const char* side;
    const char* bottomLeft;
    const char* bottomRight;
};

// The characters the screen is drawn with: lines, bullets and blocks in a UTF-8 locale, ASCII
// stand-ins in any other, where every text is also made showable in the locale's character
// set before it is measured.
struct Glyphs {
    BoxLines single;
    BoxLines doubled;
    const char* bullet;
    const char* filled;
    const char* empty;
    const char* separator;
    const std::string* charset = nullptr;  // null: UTF-8

    std::string text(std::string_view utf8) const {
        return charset ? showableText(utf8, *charset) : std::string(utf8);
    }
};

constexpr Glyphs kUnicodeGlyphs = {
    {"┌", "─", "┐", "│", "└", "┘"}, {"╔", "═", "╗", "║", "╚", "╝"}, "•", "█", "░", " · "};

Glyphs glyphsFor(const ViewState& view) {
    if (isUtf8Charset(view.charset))
        return kUnicodeGlyphs;
    return {{"+", "-", "+", "|", "+", "+"},
            {"+", "-", "+", "|", "+", "+"},
            "*",
            "#",
            ".",
            " | ",
            &view.charset};
}

std::string buttonLabel(const std::string& title, bool isDefault) {
    return isDefault ? "<[ " + title + " ]>" : "[ " + title + " ]";
}

// A row of buttons right-aligned in width, two cells apart: labels, what a click on each
// hits, and which one has the focus (-1: none).
void addButtonRow(Content& content, int line, int width, const std::vector<std::string>& labels,
                  const std::vector<HitRegion>& regions, int focus) {
    int total = 0;
    for (const std::string& label : labels) total += displayWidth(label) + 2;
    int col = std::max(0, width - (total - 2));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        addRegionPiece(content, line, col, labels[i],
                       int(i) == focus ? Style::Reverse : Style::Bold, regions[i]);
        col += displayWidth(labels[i]) + 2;
    }
}

// The window's push buttons from controls[i] on, as one row; i is left on the last of them.
void addPushButtons(Content& content, int line, int width,
                    const std::vector<std::unique_ptr<Control>>& controls, std::size_t& i,
                    const Control* focus, const Glyphs& g) {
    std::vector<std::string> labels;
    std::vector<HitRegion> regions;
    int focused = -1;
    for (; i < controls.size() && controls[i]->kind == ControlKind::PushButton; ++i) {
        const Control* button = controls[i].get();
        if (button == focus)
            focused = int(labels.size());
        labels.push_back(buttonLabel(g.text(button->title), button->isDefault));
        HitRegion region;
        region.kind = HitRegion::Kind::Button;
        region.control = button;
        regions.push_back(region);
    }
    --i;
    addButtonRow(content, line, width, labels, regions, focused);
}

void addTextField(Content& content, int line, int width, const Control& field, bool focused,
                  const Glyphs& g) {
    int col = 0;
    if (!field.title.empty()) {
        std::string title = g.text(field.title);
        addPiece(content, line, 0, title, Style::Normal);
        col = displayWidth(title) + 1;
    }
    int inner = std::max(4, width - col - 2);
    std::string shown;
    int shownWidth = 0;
    if (field.kind == ControlKind::PasswordText) {
        // One bullet per character, never the text; the last ones when they do not fit.
        int bullets = int(std::min<std::size_t>(countCharacters(field.text.view()), inner - 1));
        shown = repeat(g.bullet, bullets);
        shownWidth = bullets;
    } else {
        std::string showable;  // (in a UTF-8 locale the text is not copied)
        std::string_view text = field.text.view();
        if (g.charset) {
            showable = g.text(text);
            text = showable;
        }
        while (displayWidth(text) > inner - 1) {
            std::size_t pos = 0;
            nextCodePoint(text, pos);
            text.remove_prefix(pos);
        }
        shown = std::string(text);
        shownWidth = displayWidth(text);
    }
    HitRegion region;
    region.kind = HitRegion::Kind::Field;
    region.control = &field;
    addPiece(content, line, col, "[", Style::Normal);
    addRegionPiece(content, line, col + 1, padTo(shown, inner), Style::Underline, region);
    addPiece(content, line, col + 1 + inner, "]", Style::Normal);
    if (focused) {
        content.cursorLine = line;
        content.cursorCol = col + 1 + shownWidth;
    }
}

void addProgressBar(Content& content, int line, int width, const Control& bar, const Glyphs& g) {
    if (bar.indeterminate) {
        // Activity without a fraction done: a block of a fifth of the bar that moves on with
        // the value (a second of the erase each), and no percentage.
        int barWidth = std::max(4, width - 2);
        int block = std::max(1, barWidth / 5);
        int at = int(unsigned(bar.value) % unsigned(barWidth - block + 1));
        addPiece(content, line, 0,
                 "[" + repeat(g.empty, at) + repeat(g.filled, block) +
                     repeat(g.empty, barWidth - block - at) + "]",
                 Style::Normal);
        return;
    }
    int percent = percentDone(bar);
    std::string number = std::to_string(percent) + "%";
    int barWidth = std::max(4, width - 7);
    int filled = barWidth * percent / 100;
    std::string text = "[" + repeat(g.filled, filled) + repeat(g.empty, barWidth - filled) + "] " +
                       std::string(std::size_t(4 - int(number.size())), ' ') + number;
    addPiece(content, line, 0, text, Style::Normal);
}

// The window's static text with the most lines at this width, and how many it has; null for a
// window without one.
std::pair<const Control*, int> longestText(const Window& window, int width, const Glyphs& g) {
    std::pair<const Control*, int> longest{nullptr, 0};
    for (const auto& control : window.controls) {
        if (control->kind != ControlKind::StaticText)
            continue;
        int lines = int(wrapText(g.text(control->text.view()), width).size());
        if (lines > longest.second)
            longest = {control.get(), lines};
    }
    return longest;
}

// The window's content. `hidden` lines of its longest static text are left out, from line
// `scroll` of it on, where the window is taller than the screen.
Content windowContent(const Window& window, const Control* focus, int width, const Glyphs& g,
                      int hidden = 0, int scroll = 0) {
    Content content;
    int line = 0;
    const Control* clipped = hidden > 0 ? longestText(window, width, g).first : nullptr;
    const auto& controls = window.controls;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const Control& control = *controls[i];
        if (i > 0)
            ++line;  // a blank line between controls
        switch (control.kind) {
            case ControlKind::StaticText: {
                std::vector<std::string> lines = wrapText(g.text(control.text.view()), width);
                std::size_t first = 0, shown = lines.size();
                if (&control == clipped) {
                    first = std::size_t(scroll);
                    shown = lines.size() - std::size_t(hidden);
                }
                for (std::size_t at = first; at < first + shown; ++at)
                    addPiece(content, line++, 0, lines[at], Style::Normal);
                break;
            }
            case ControlKind::EditText:
            case ControlKind::PasswordText:
                addTextField(content, line++, width, control, &control == focus, g);
                break;
            case ControlKind::Checkbox: {
                std::string mark = control.value == 0   ? "[ ] "
                                   : control.value == 1 ? "[x] "
                                                        : "[-] ";
                HitRegion region;
                region.kind = HitRegion::Kind::Checkbox;
                region.control = &control;
                addRegionPiece(content, line++, 0, fitWidth(mark + g.text(control.title), width),
                               &control == focus ? Style::Reverse : Style::Normal, region);
                break;
            }
            case ControlKind::PushButton:
                addPushButtons(content, line++, width, controls, i, focus, g);
                break;
            case ControlKind::ProgressBar:
                addProgressBar(content, line++, width, control, g);
                break;
        }
    }
    content.lines = line;
    return content;
}

Content alertContent(const Alert& alert, std::size_t focus, int width, const Glyphs& g) {
    Content content;
    const char* sign[] = {"  /\\", " /!!\\", "/____\\"};
    for (int i = 0; i < 3; ++i) addPiece(content, i, 0, sign[i], Style::Bold);
    int textWidth = width - kSignWidth;
    int line = 0;
    for (const std::string& text : wrapText(g.text(alert.title), textWidth))
        addPiece(content, line++, kSignWidth, text, Style::Bold);
    if (!alert.message.empty()) {
        ++line;
        for (const std::string& text : wrapText(g.text(alert.message), textWidth))
            addPiece(content, line++, kSignWidth, text, Style::Normal);
    }
    line = std::max(line, 3) + 1;
    std::vector<std::string> labels;
    std::vector<HitRegion> regions;
    for (const AlertButton& button : alert.buttons) {
        labels.push_back(buttonLabel(g.text(button.label), button.isDefault));
        HitRegion region;
        region.kind = HitRegion::Kind::AlertButton;
        region.item = button.item;
        regions.push_back(region);
    }
    addButtonRow(content, line, width, labels, regions, int(focus));
    content.lines = line + 1;
    return content;
}

// A box with a one-cell border and one cell of padding around the content, its title in the
// top border; the content's pieces and regions placed inside.
void placeBox(Frame& frame, const Content& content, int top, int left, int inner,
              const std::string& title, const BoxLines& lines) {
    int width = inner + 4;
    int height = content.lines + 4;
    std::string caption = title.empty() ? "" : " " + fitWidth(title, inner - 2) + " ";
    int captionWidth = displayWidth(caption);
    int before = (width - 2 - captionWidth) / 2;
    frame.runs.push_back({top, left,
                          lines.topLeft + repeat(lines.top, before) + caption +
                              repeat(lines.top, width - 2 - before - captionWidth) + lines.topRight,
                          Style::Normal});
    if (!caption.empty())
        frame.runs.push_back({top, left + 1 + before, caption, Style::Bold});
    for (int row = 1; row < height - 1; ++row)
        frame.runs.push_back(
            {top + row, left,
             std::string(lines.side) + std::string(std::size_t(width - 2), ' ') + lines.side,
             Style::Normal});
    frame.runs.push_back({top + height - 1, left,
                          lines.bottomLeft + repeat(lines.top, width - 2) + lines.bottomRight,
                          Style::Normal});
    for (const Piece& piece : content.pieces) {
        int row = top + 2 + piece.line, col = left + 2 + piece.col;
        frame.runs.push_back({row, col, fitWidth(piece.text, inner - piece.col), piece.style});
        if (piece.hasRegion) {
            HitRegion region = piece.region;
            region.row = row;
            region.col = col;
            frame.regions.push_back(region);
        }
    }
    if (content.cursorLine >= 0) {
        frame.cursorRow = top + 2 + content.cursorLine;
        frame.cursorCol = left + 2 + content.cursorCol;
    }
}

int innerWidth(int cols, int most) {
    return std::min(most, cols - 6);
}

void layMenuBar(Frame& frame, const Ui& ui, const ViewState& view, int cols, const Glyphs& g) {
    frame.runs.push_back({0, 0, std::string(std::size_t(cols), ' '), Style::Reverse});
    if (!ui.menuBar)
        return;
    int col = 1;
    const auto& menus = ui.menuBar->menus;
    for (std::size_t m = 0; m < menus.size(); ++m) {
        std::string title = " " + g.text(menus[m].title) + " ";
        int w = displayWidth(title);
        if (col + w > cols)
            break;
        frame.runs.push_back(
            {0, col, title, int(m) == view.openMenu ? Style::Normal : Style::Reverse});
        HitRegion region;
        region.kind = HitRegion::Kind::MenuTitle;
        region.row = 0;
        region.col = col;
        region.width = w;
        region.menu = int(m);
        frame.regions.push_back(region);
        col += w;
    }
}

// A key as the hint line and the menus name it, the Ctrl key in the words of the strings
// table ("Strg" on German keyboards).
std::string keyName(const std::string& key) {
    if (key.rfind("Ctrl-", 0) == 0)
        return localizedText("CtrlKey") + key.substr(4);
    return key;
}

void layOpenMenu(Frame& frame, const Ui& ui, const ViewState& view, int cols, const Glyphs& g) {
    if (!ui.menuBar || view.openMenu < 0 || view.openMenu >= int(ui.menuBar->menus.size()))
        return;
    int left = 1;
    for (int m = 0; m < view.openMenu; ++m)
        left += displayWidth(" " + g.text(ui.menuBar->menus[m].title) + " ");
    const Menu& menu = ui.menuBar->menus[view.openMenu];
    std::vector<std::pair<std::string, std::string>> items;  // title, shortcut
    int textWidth = 0;
    for (const MenuItem& item : menu.items) {
        items.emplace_back(g.text(item.title), g.text(keyName(item.shortcut)));
        const auto& [title, shortcut] = items.back();
        int w = displayWidth(title) + (shortcut.empty() ? 0 : 3 + displayWidth(shortcut));
        textWidth = std::max(textWidth, w);
    }
    int width = textWidth + 4;
    left = std::max(0, std::min(left, cols - width));
    const BoxLines& lines = g.single;
    frame.runs.push_back(
        {1, left, std::string(lines.topLeft) + repeat(lines.top, width - 2) + lines.topRight,
         Style::Normal});
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& [title, shortcut] = items[i];
        int gap = textWidth - displayWidth(title) - displayWidth(shortcut);
        std::string text = " " + title + std::string(std::size_t(gap), ' ') + shortcut + " ";
        int row = 2 + int(i);
        frame.runs.push_back({row, left, lines.side, Style::Normal});
        frame.runs.push_back(
            {row, left + 1, text, int(i) == view.menuItem ? Style::Reverse : Style::Normal});
        frame.runs.push_back({row, left + width - 1, lines.side, Style::Normal});
        HitRegion region;
        region.kind = HitRegion::Kind::MenuItem;
        region.row = row;
        region.col = left + 1;
        region.width = width - 2;
        region.menu = view.openMenu;
        region.menuItem = int(i);
        frame.regions.push_back(region);
    }
    frame.runs.push_back(
        {2 + int(menu.items.size()), left,
         std::string(lines.bottomLeft) + repeat(lines.top, width - 2) + lines.bottomRight,
         Style::Normal});
    frame.cursorRow = frame.cursorCol = -1;
}

// The title of the button Enter presses: the alert's default button, else the front window's.
std::string defaultButtonTitle(const Ui& ui) {
    if (ui.alert) {
        for (const AlertButton& button : ui.alert->buttons)
            if (button.isDefault)
                return button.label;
        return "";
    }
    const Window* front = ui.frontWindow();
    const Control* button = front ? defaultButton(*front) : nullptr;
    return button ? button->title : "";
}

// The key hint line, at most width columns wide: the keys that work at this moment, each with
// what it does. Where they do not all fit, the least needed go first (moving the focus, then
// Space, then the menu key), so that Enter's button and the way out stay named.
std::string hintText(const Ui& ui, const ViewState& view, const Glyphs& g, int width,
                     bool scrolls) {
    std::vector<std::pair<std::string, int>> parts;  // the text, and how early it goes
    if (scrolls && view.openMenu < 0 && !ui.alert)
        parts.push_back({localizedText("HintScroll"), 1});
    if (view.openMenu >= 0) {
        parts = {{localizedText("HintMenuMove"), 1},
                 {localizedText("HintMenuItem"), 1},
                 {localizedText("HintMenuChoose"), 0},
                 {localizedText("HintMenuClose"), 0}};
    } else if (ui.alert) {
        parts.push_back({localizedText("HintAlertFocus"), 3});
        parts.push_back({localizedText("HintAlertPress"), 2});
    } else if (const Window* front = ui.frontWindow(); front && !focusOrder(*front).empty()) {
        parts.push_back({localizedText("HintWindowFocus"), 3});
        parts.push_back({localizedText("HintWindowPress"), 2});
    }
    if (view.openMenu < 0) {
        std::string title = defaultButtonTitle(ui);
        if (!title.empty())
            parts.push_back({withParam(localizedText("HintEnter"), 0, title), 0});
        if (ui.alert) {
            if (std::any_of(ui.alert->buttons.begin(), ui.alert->buttons.end(),
                            [](const AlertButton& b) { return b.isCancel; }))
                parts.push_back({localizedText("HintCancel"), 0});
        } else {
            if (const Window* front = ui.frontWindow(); front && cancelButton(*front))
                parts.push_back({localizedText("HintCancel"), 0});
            parts.push_back({localizedText("HintMenuBar"), 1});
            parts.push_back({withParam(localizedText("HintQuit"), 0, keyName("Ctrl-Q")), 0});
        }
    }
    for (;;) {
        std::string hint;
        for (const auto& part : parts)
            hint += (hint.empty() ? "" : g.separator) + g.text(part.first);
        auto first = std::max_element(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        });
        if (displayWidth(hint) <= width || first == parts.end() || first->second == 0)
            return hint;
        parts.erase(first);
    }
}

Frame tooSmallFrame(int rows, int cols, int needRows, int needCols, const Glyphs& g) {
    Frame frame;
    frame.tooSmall = true;
    std::string size = std::to_string(needCols) + "×" + std::to_string(needRows);
    std::string message = withParam(localizedText("TerminalTooSmall"), 0, size);
    std::vector<std::string> lines = wrapText(g.text(message), std::max(1, cols));
    int top = std::max(0, (rows - int(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size() && top + int(i) < rows; ++i)
        frame.runs.push_back({top + int(i), std::max(0, (cols - displayWidth(lines[i])) / 2),
                              lines[i], Style::Bold});
    return frame;
}

}  // namespace

int displayWidth(std::string_view utf8) {
    int width = 0;
    for (std::size_t pos = 0; pos < utf8.size();) width += codePointWidth(nextCodePoint(utf8, pos));
    return width;
}

std::vector<std::string> wrapText(std::string_view utf8, int width) {
    std::vector<std::string> lines;
    width = std::max(1, width);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = utf8.find('\n', start);
        std::string_view paragraph = utf8.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string line;
        int lineWidth = 0;
        std::size_t pos = 0;
        while (pos < paragraph.size()) {
            if (paragraph[pos] == ' ') {
                ++pos;
                continue;
            }
            std::size_t wordEnd = paragraph.find(' ', pos);
            std::string_view word = paragraph.substr(
                pos, wordEnd == std::string_view::npos ? std::string_view::npos : wordEnd - pos);
            pos += word.size();
            int wordWidth = displayWidth(word);
            if (!line.empty() && lineWidth + 1 + wordWidth <= width) {
                line += ' ';
                line += word;
                lineWidth += 1 + wordWidth;
                continue;
            }
            if (!line.empty())
                lines.push_back(std::move(line));
            line.clear();
            lineWidth = 0;
            while (wordWidth > width) {  // a word longer than a line is broken
                std::string head = fitWidth(word, width);
                if (head.empty())
                    head = std::string(word.substr(0, 1));
                lines.push_back(head);
                word.remove_prefix(head.size());
                wordWidth = displayWidth(word);
            }
            line = std::string(word);
            lineWidth = wordWidth;
        }
        lines.push_back(std::move(line));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

const Control* defaultButton(const Window& window) {
    for (const auto& control : window.controls)
        if (control->kind == ControlKind::PushButton && control->isDefault)
            return control.get();
    return nullptr;
}

const Control* cancelButton(const Window& window) {
    for (const auto& control : window.controls)
        if (control->kind == ControlKind::PushButton && control->isCancel)
            return control.get();
    return nullptr;
}

std::vector<const Control*> focusOrder(const Window& window) {
    std::vector<const Control*> order;
    for (const auto& control : window.controls)
        if (control->kind == ControlKind::EditText || control->kind == ControlKind::PasswordText ||
            control->kind == ControlKind::Checkbox || control->kind == ControlKind::PushButton)
            order.push_back(control.get());
    return order;
}

int percentDone(const Control& bar) {
    if (bar.maximum <= bar.minimum)
        return 0;
    std::int64_t value = std::clamp(bar.value, bar.minimum, bar.maximum);
    return int((value - bar.minimum) * 100 / (std::int64_t(bar.maximum) - bar.minimum));
}

const HitRegion* regionAt(const Frame& frame, int row, int col) {
    for (auto it = frame.regions.rbegin(); it != frame.regions.rend(); ++it)
        if (it->row == row && col >= it->col && col < it->col + it->width)
            return &*it;
    return nullptr;
}

Frame layOut(const Ui& ui, const ViewState& view, int rows, int cols) {
    // Laid out at least as wide as the narrowest box, so that the height needed is known
    // even when the terminal is too narrow.
    int windowInner = std::max(kMinInner, innerWidth(cols, kMaxWindowInner));
    int alertInner = std::max(kMinInner, innerWidth(cols, kMaxAlertInner));
    Glyphs g = glyphsFor(view);
    std::vector<std::pair<const Window*, Content>> boxes;
    int needRows = kMinRows;
    int scrollLimit = 0;
    for (const Window* window : ui.stacking) {
        Content content = windowContent(*window, view.focus, windowInner, g);
        // A front window taller than the screen keeps a line at least of its longest text in
        // sight, scrolled by Up and Down, rather than leaving nothing to see but the notice.
        const int excess = content.lines + 6 - std::max(rows, kMinRows);
        if (window == ui.frontWindow() && excess > 0 &&
            longestText(*window, windowInner, g).second > excess) {
            scrollLimit = excess;
            content = windowContent(*window, view.focus, windowInner, g, excess,
                                    std::clamp(view.textScroll, 0, excess));
        }
        boxes.emplace_back(window, content);
        needRows = std::max(needRows, boxes.back().second.lines + 6);
    }
    Content alert;
    if (ui.alert) {
        // An alert covers the windows behind it whole, frames and all, so that none of their
        // frame lines runs into its own: a column wider on each side where the terminal has
        // room, and a line taller above and below (its content centred between).
        int tallest = -1;
        for (const auto& box : boxes) tallest = std::max(tallest, box.second.lines);
        if (tallest >= 0)
            alertInner =
                std::min(std::max(alertInner, windowInner + 2), std::max(kMinInner, cols - 6));
        alert = alertContent(*ui.alert, view.alertFocus, alertInner, g);
        int padding = std::max(0, tallest + 2 - alert.lines);
        for (Piece& piece : alert.pieces) piece.line += padding / 2;
        if (alert.cursorLine >= 0)
            alert.cursorLine += padding / 2;
        alert.lines += padding;
        needRows = std::max(needRows, alert.lines + 6);
    }
    int needCols = kMinInner + 6;
    if (cols < needCols || rows < needRows)
        return tooSmallFrame(rows, cols, needRows, needCols, g);

    Frame frame;
    frame.scrollLimit = scrollLimit;
    layMenuBar(frame, ui, view, cols, g);
    int area = rows - 2;  // between the menu bar and the hint line
    for (const auto& [window, content] : boxes) {
        int height = content.lines + 4;
        frame.cursorRow = frame.cursorCol = -1;  // only the front window's field shows it
        placeBox(frame, content, 1 + (area - height) / 2, (cols - windowInner - 4) / 2, windowInner,
                 g.text(window->title), g.single);
    }
    if (ui.alert) {
        int height = alert.lines + 4;
        frame.regions.erase(
            std::remove_if(frame.regions.begin(), frame.regions.end(),
                           [](const HitRegion& r) { return r.kind != HitRegion::Kind::MenuTitle; }),
            frame.regions.end());  // the alert is modal
        frame.cursorRow = frame.cursorCol = -1;
        placeBox(frame, alert, 1 + (area - height) / 2, (cols - alertInner - 4) / 2, alertInner, "",
                 g.doubled);
    }
    layOpenMenu(frame, ui, view, cols, g);
    frame.runs.push_back({rows - 1, 0,
                          padTo(" " + hintText(ui, view, g, cols - 1, scrollLimit > 0), cols),
                          Style::Reverse});
    return frame;
}

}  // namespace plat::terminal
