// Handing what was typed into a field to the platform: the characters go as UTF-8 straight
// into wiped memory, and the field's own buffer is wiped before the field is emptied.
#pragma once

#include <QLineEdit>

#include "secure_text.h"

namespace plat::desktop {

// The field's text as UTF-8 (an unpaired surrogate as U+FFFD); the field is left empty, with
// the buffer its text was in wiped and its undo history dropped.
SecureText takeFieldText(QLineEdit& field);

}  // namespace plat::desktop
