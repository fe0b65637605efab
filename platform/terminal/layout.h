// The terminal's picture of the interface model: where every piece of text goes on a screen of
// a given size, in which style, and which regions answer a mouse click. Pure computation over
// the model, so that the picture can be checked without a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui_model.h"

namespace plat::terminal {

enum class Style { Normal, Bold, Reverse, Underline };

// One run of text at a screen position (row, col from the top left, 0-based).
struct TextRun {
    int row = 0;
    int col = 0;
    std::string text;  // UTF-8 (only characters of the terminal's charset), one cell each
    Style style = Style::Normal;
};

// What a click on a region does.
struct HitRegion {
    enum class Kind { Button, Checkbox, Field, AlertButton, MenuTitle, MenuItem };
    Kind kind = Kind::Button;
    int row = 0;
    int col = 0;
    int width = 0;
    const Control* control = nullptr;  // Button, Checkbox, Field
    DialogItemIndex item = 0;          // AlertButton
    int menu = -1;                     // MenuTitle, MenuItem
    int menuItem = -1;                 // MenuItem
};

// What the front-end adds to the model: the focus among the front window's controls, the
// focused button of an alert, and the open menu.
struct ViewState {
    const Control* focus = nullptr;
    std::size_t alertFocus = 0;  // index into the alert's buttons
    int openMenu = -1;           // -1: the menu bar is closed
    int menuItem = 0;
    // Lines of the front window's longest text scrolled out of sight above, where the window is
    // taller than the screen (Frame::scrollLimit); kept within the limit when laid out.
    int textScroll = 0;
    // The terminal's character set (nl_langinfo(CODESET)): other than UTF-8, the lines,
    // bullets and blocks are drawn with ASCII stand-ins and every text is converted to it.
    std::string charset = "UTF-8";
};

// A whole screen: runs drawn in order (later ones cover earlier ones), the click regions
// (later ones on top), and where the text cursor goes (row < 0: hidden).
struct Frame {
    bool tooSmall = false;
    // How many lines of the front window's longest text are out of sight: the window is taller
    // than the screen, and Up and Down scroll that text by a line (0: it fits whole).
    int scrollLimit = 0;
    std::vector<TextRun> runs;
    std::vector<HitRegion> regions;
    int cursorRow = -1;
    int cursorCol = -1;
};

// The screen for the model on a terminal of rows x cols.
Frame layOut(const Ui& ui, const ViewState& view, int rows, int cols);

// The topmost region under the cell, or null.
const HitRegion* regionAt(const Frame& frame, int row, int col);

// The cells a UTF-8 text takes (wide characters count two, combining marks none).
int displayWidth(std::string_view utf8);

// The text broken into lines of at most width cells, at spaces where possible; explicit line
// breaks are kept. An empty text is one empty line.
std::vector<std::string> wrapText(std::string_view utf8, int width);

// The push button Enter presses in a window, or null.
const Control* defaultButton(const Window& window);
// The push button Esc presses in a window, or null.
const Control* cancelButton(const Window& window);

// The controls Tab moves through in a window, in order: fields, checkboxes, buttons.
std::vector<const Control*> focusOrder(const Window& window);

// A progress bar's share done, 0..100, from its value between minimum and maximum.
int percentDone(const Control& bar);

}  // namespace plat::terminal
