// A window of the model as a desktop window: its controls as native widgets in the model's
// order (consecutive buttons share a row, on the right), mnemonics, the focus order of the
// model, Enter for the default button and Escape for the cancel button, the menu bar. What
// the person does goes to the input queue; closing the window asks to quit.
#pragma once

#include <QMainWindow>
#include <map>

#include "desktop/input_queue.h"
#include "ui_model.h"

class QLineEdit;

namespace plat::desktop {

class WindowView : public QMainWindow {
  public:
    WindowView(const Window& model, InputQueue& queue);

    const Window& model() const { return model_; }
    // The widget that shows a control of this window, or null.
    QWidget* widgetOf(const Control& control) const;
    // The control's widget shows the control as the model has it now.
    void refresh(const Control& control);
    // The control's widget gets the keyboard focus.
    void focus(const Control& control);
    // The menu bar shows the model's menus.
    void setMenus(const MenuBar& menus);
    // A push button was pressed (clicked, its mnemonic, Enter or Escape): what the fields of
    // the window hold goes to the platform first, each field emptied, then the command.
    void press(const Control& button);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void build();

    const Window& model_;
    InputQueue& queue_;
    std::map<const Control*, QWidget*> widgets_;
};

}  // namespace plat::desktop
