// Looking up the windows behind the references the toolbox hands out.
#pragma once

#include "ui_model.h"

namespace plat {

// The window of a reference made by CreateWindowFromNib; null for any other reference.
Window* liveWindow(WindowRef ref);

}  // namespace plat
