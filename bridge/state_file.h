// The simulated drives' state as a small JSON file, for a person's run script to read after the
// utility has ended:
//   {"bridges":[{"name":"bridge0","security":"locked","mounted":false,"erased":false,
//                "erasing":false,"passwordSet":true,"attemptsLeft":5}]}
// security is "disabled", "locked", "unlocked" or "frozen" (as in the machine description);
// mounted: the bridge has mounted the drive in this run; erased: an erase unit has completed;
// erasing: an erase unit is running (it never ends when its time is negative); passwordSet: a
// user password is set; attemptsLeft: unlock attempts left before the counter expires;
// "level":"maximum" follows when the user password was set at security level maximum (absent:
// no password, or level high).
#pragma once

#include <string>
#include <vector>

#include "bridge/ata_drive.h"

namespace plat {

struct NamedDrive {
    std::string name;
    AtaDrive drive;
    bool mounted = false;  // the bridge has mounted the drive in this run
};

// The JSON text above, one line ending in a newline.
std::string describeDrives(const std::vector<NamedDrive>& drives);
// Writes text to a temporary file beside path and renames it over path, so that a reader never
// sees half a file. A failure is reported on standard error; false then.
bool replaceFile(const std::string& path, const std::string& text);

}  // namespace plat
