// What a drive or a bridge says about itself (its model and serial, from IDENTIFY DEVICE or the
// udev database) reaches the person's screen: an alert, the erase warning's list of drives, a
// terminal. Only printable ASCII is let through, so that a hostile device cannot move the
// cursor, start a new line or turn text around in what the person reads.
#pragma once

#include <string>

namespace plat::sat {

// text without its control characters and without any byte outside printable ASCII (0x20 to
// 0x7e), then without the spaces at either end.
std::string printableAscii(const std::string& text);

}  // namespace plat::sat
