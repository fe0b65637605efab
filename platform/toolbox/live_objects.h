// Looking up the windows and controls behind the references the toolbox hands out.
#pragma once

#include "ui_model.h"

namespace plat {

// The window of a reference made by CreateWindowFromNib; null for any other reference.
Window* liveWindow(WindowRef ref);

// The control of a reference made by GetControlByID (a control of a live window); null for
// any other reference.
Control* liveControl(ControlRef ref);

}  // namespace plat
