// An alert of the model as a standard message box: the icon of its type (the warning icon for
// a caution alert), its title as the text, its message as the informative text, and its
// buttons in the model's order, with the default button for Enter and the cancel button, if
// any, for Escape. A button sends the dismissal with its item; with no cancel button, Escape
// and closing the box do nothing.
#pragma once

#include <QMessageBox>

#include "desktop/input_queue.h"
#include "ui_model.h"

namespace plat::desktop {

// The box, application modal, not yet shown; the caller owns it.
QMessageBox* makeAlertBox(const Alert& alert, InputQueue& queue, QWidget* parent);

// The icon of an alert type.
QMessageBox::Icon alertIcon(AlertType type);

}  // namespace plat::desktop
