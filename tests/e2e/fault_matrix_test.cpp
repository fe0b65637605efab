// Every IOKit call and every bridge step of every flow failing, end to end: the real binary on
// a simulated machine with one forced failure. The expected results are written out by hand,
// one row per case, grouped by flow: what the utility prints, what the user is shown and the
// bus traffic. Each device step fails on the only drive and on the first, middle and last of
// three; the IOKit lookups fail with none, one and three drives. A step that fails on any of
// the drives fails the unlock or the erase, whichever drive it was, and with three drives the
// alert names it. Beyond the rows, every case
// checks that every connection opened was closed and every service and iterator taken was
// released.
#include <IOKit.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/run_utility.h"
#include "support/strings_table.h"

namespace {

using nlohmann::json;
using zt::test::alertLine;
using zt::test::en;
using zt::test::lines;
using zt::test::Outcome;
using zt::test::RunSpec;
using Lines = std::vector<std::string>;

// The code every forced device failure answers with, and the IOKit lookups' own codes.
constexpr kern_return_t kForcedCode = kIOReturnIOError;
constexpr kern_return_t kMasterPortCode = 5;  // KERN_FAILURE
constexpr kern_return_t kMatchingCode = kIOReturnNoMemory;
constexpr double kEraseSeconds = 1;

// What the user does. A confirmed erase runs three lookups in one process (the warning's
// status query, the worker's erase, the remount), so a forced failure there meets all three.
enum class Flow { Unlock, UnlockRemovingPassword, EraseWarning, Erase };

const char* flowName(Flow flow) {
    switch (flow) {
        case Flow::Unlock:
            return "Unlock";
        case Flow::UnlockRemovingPassword:
            return "UnlockRemovingPassword";
        case Flow::EraseWarning:
            return "EraseWarning";
        case Flow::Erase:
            return "Erase";
    }
    return "";
}

// The forced failures: an IOKit lookup failure (the machine's "iokit") or a device step (a
// drive's "fail": the class name, the open, the release or a command's selector).
struct Fault {
    const char* name;
    bool iokit;
    const char* key;
};

const std::map<std::string, Fault> kFaults = {
    {"NoFault", {"NoFault", false, ""}},
    {"MasterPort", {"MasterPort", true, "masterPortError"}},
    {"NoDictionary", {"NoDictionary", true, "noMatchingDictionary"}},
    {"Matching", {"Matching", true, "matchingError"}},
    {"NullIterator", {"NullIterator", true, "nullIterator"}},
    {"Class", {"Class", false, "class"}},
    {"Open", {"Open", false, "open"}},
    {"Release", {"Release", false, "release"}},
    {"Status4", {"Status4", false, "4"}},
    {"Unlock1", {"Unlock1", false, "1"}},
    {"Mount2", {"Mount2", false, "2"}},
    {"Disable6", {"Disable6", false, "6"}},
    {"Prepare7", {"Prepare7", false, "7"}},
    {"EraseUnit8", {"EraseUnit8", false, "8"}},
};

// What the user is shown at the end.
enum class Shown {
    Unlocked,        // the utility quits
    NotUnlocked,     // a beep and "The drive could not be unlocked."
    NoDrive,         // a beep and "No drive was found."
    Cancelled,       // the erase warning, cancelled
    Erased,          // the warning, the progress window, then "erase complete"
    NotErased,       // the warning, the progress window, then "could not be erased"
    NoDriveToErase,  // "No drive was found." instead of the warning; the script's next step
                     // finds nothing to answer
};

// One case and its expected results.
//   out    standard output, as a list of the diagnostics below (by word), byte for byte;
//          "estimate:N" is the status query's line with the drive's raw estimate
//   shown  the end of the conversation; minutes: the erase warning's estimate (-1: none)
//   bus    the bus log without command data, in a short form: "oN" open bridgeN, then its
//          commands by selector ("4" answered 0, "4!" the forced code, "2~" not permitted),
//          "c" close, "rN" release bridgeN, "i" release iterator; "/" separates lookups
//   erased drives whose erase ran to its end (the progress window's updates, one a second)
struct Row {
    Flow flow;
    const char* fault;
    int devices;
    int failing;  // the drive that carries a device fault, or -1
    const char* out;
    Shown shown;
    int minutes;
    const char* bus;
    int erased;
    const char* names;  // the drives the erase warning names ("" for none)
    int status;         // the exit status
};

const std::map<std::string, std::string> kDiagnostics = {
    {"class", "Failed to get class name."},
    {"open", "Failed to connect to class."},
    {"release", "Error releasing USB device object."},
    {"test", "Error ZTCmdTest failed!"},
    {"unlock", "Error ZTCmdUnlock failed!"},
    {"disable", "Error ZTCmdDisableSecurityPassword failed!"},
    {"mount", "Error ZTCmdMountDrive failed!"},
    {"prepare", "Error ZTCmdPrepareSecureErase failed!"},
    {"erase", "Error ZTCmdSecureEraseUnit failed!"},
    {"master", "Couldn't get a master IOKit port."},
    {"dictionary", "Couldn't create a matching dictionary."},
    {"nomatch", "No matching USB devices found."},
};

constexpr Flow U = Flow::Unlock;
constexpr Flow R = Flow::UnlockRemovingPassword;
constexpr Flow W = Flow::EraseWarning;
constexpr Flow E = Flow::Erase;
constexpr Shown Unlocked = Shown::Unlocked;
constexpr Shown NotUnlocked = Shown::NotUnlocked;
constexpr Shown NoDrive = Shown::NoDrive;
constexpr Shown Cancelled = Shown::Cancelled;
constexpr Shown Erased = Shown::Erased;
constexpr Shown NotErased = Shown::NotErased;
constexpr Shown NoDriveToErase = Shown::NoDriveToErase;

// clang-format off
const Row kRows[] = {
    // ---- Unlock: per drive open, status, unlock, mount, close, release --------------------
    {U, "NoFault",      0, -1, "",                                      NoDrive,      0, "i", 0, "", 120},
    {U, "NoFault",      1, -1, "",                                      Unlocked,     0, "o0 4 1 2 c r0 i", 0, "", 0},
    {U, "NoFault",      3, -1, "",                                      Unlocked,     0, "o0 4 1 2 c r0 o1 4 1 2 c r1 o2 4 1 2 c r2 i", 0, "", 0},
    {U, "MasterPort",   0, -1, "master",                                NotUnlocked,  0, "", 0, "", 120},
    {U, "MasterPort",   1, -1, "master",                                NotUnlocked,  0, "", 0, "", 120},
    {U, "MasterPort",   3, -1, "master",                                NotUnlocked,  0, "", 0, "", 120},
    {U, "NoDictionary", 0, -1, "dictionary dictionary",                 NotUnlocked,  0, "", 0, "", 120},
    {U, "NoDictionary", 1, -1, "dictionary dictionary",                 NotUnlocked,  0, "", 0, "", 120},
    {U, "NoDictionary", 3, -1, "dictionary dictionary",                 NotUnlocked,  0, "", 0, "", 120},
    {U, "Matching",     0, -1, "nomatch",                               NotUnlocked,  0, "", 0, "", 120},
    {U, "Matching",     1, -1, "nomatch",                               NotUnlocked,  0, "", 0, "", 120},
    {U, "Matching",     3, -1, "nomatch",                               NotUnlocked,  0, "", 0, "", 120},
    {U, "NullIterator", 0, -1, "nomatch",                               NoDrive,      0, "", 0, "", 120},
    {U, "NullIterator", 1, -1, "",                                      Unlocked,     0, "o0 4 1 2 c r0 i", 0, "", 0},
    {U, "NullIterator", 3, -1, "",                                      Unlocked,     0, "o0 4 1 2 c r0 o1 4 1 2 c r1 o2 4 1 2 c r2 i", 0, "", 0},
    {U, "Class",        1,  0, "class",                                 NotUnlocked,  0, "r0 i", 0, "", 120},
    {U, "Class",        3,  0, "class",                                 NotUnlocked,  0, "r0 o1 4 1 2 c r1 o2 4 1 2 c r2 i", 0, "", 120},
    {U, "Class",        3,  1, "class",                                 NotUnlocked,  0, "o0 4 1 2 c r0 r1 o2 4 1 2 c r2 i", 0, "", 120},
    {U, "Class",        3,  2, "class",                                 NotUnlocked,  0, "o0 4 1 2 c r0 o1 4 1 2 c r1 r2 i", 0, "", 120},
    {U, "Open",         1,  0, "open",                                  NotUnlocked,  0, "r0 i", 0, "", 120},
    {U, "Open",         3,  0, "open",                                  NotUnlocked,  0, "r0 o1 4 1 2 c r1 o2 4 1 2 c r2 i", 0, "", 120},
    {U, "Open",         3,  1, "open",                                  NotUnlocked,  0, "o0 4 1 2 c r0 r1 o2 4 1 2 c r2 i", 0, "", 120},
    {U, "Open",         3,  2, "open",                                  NotUnlocked,  0, "o0 4 1 2 c r0 o1 4 1 2 c r1 r2 i", 0, "", 120},
    {U, "Release",      1,  0, "release",                               Unlocked,     0, "o0 4 1 2 c r0 i", 0, "", 0},
    {U, "Release",      3,  0, "release",                               Unlocked,     0, "o0 4 1 2 c r0 o1 4 1 2 c r1 o2 4 1 2 c r2 i", 0, "", 0},
    {U, "Release",      3,  1, "release",                               Unlocked,     0, "o0 4 1 2 c r0 o1 4 1 2 c r1 o2 4 1 2 c r2 i", 0, "", 0},
    {U, "Release",      3,  2, "release",                               Unlocked,     0, "o0 4 1 2 c r0 o1 4 1 2 c r1 o2 4 1 2 c r2 i", 0, "", 0},
    {U, "Status4",      1,  0, "test",                                  Unlocked,     0, "o0 4! 1 2 c r0 i", 0, "", 0},
    {U, "Status4",      3,  0, "test",                                  Unlocked,     0, "o0 4! 1 2 c r0 o1 4 1 2 c r1 o2 4 1 2 c r2 i", 0, "", 0},
    {U, "Status4",      3,  1, "test",                                  Unlocked,     0, "o0 4 1 2 c r0 o1 4! 1 2 c r1 o2 4 1 2 c r2 i", 0, "", 0},
    {U, "Status4",      3,  2, "test",                                  Unlocked,     0, "o0 4 1 2 c r0 o1 4 1 2 c r1 o2 4! 1 2 c r2 i", 0, "", 0},
    {U, "Unlock1",      1,  0, "unlock",                                NotUnlocked,  0, "o0 4 1! c r0 i", 0, "", 120},
    {U, "Unlock1",      3,  0, "unlock",                                NotUnlocked,  0, "o0 4 1! c r0 o1 4 1 2 c r1 o2 4 1 2 c r2 i", 0, "", 120},
    {U, "Unlock1",      3,  1, "unlock",                                NotUnlocked,  0, "o0 4 1 2 c r0 o1 4 1! c r1 o2 4 1 2 c r2 i", 0, "", 120},
    {U, "Unlock1",      3,  2, "unlock",                                NotUnlocked,  0, "o0 4 1 2 c r0 o1 4 1 2 c r1 o2 4 1! c r2 i", 0, "", 120},
    {U, "Mount2",       1,  0, "mount",                                 NotUnlocked,  0, "o0 4 1 2! c r0 i", 0, "", 120},
    {U, "Mount2",       3,  0, "mount",                                 NotUnlocked,  0, "o0 4 1 2! c r0 o1 4 1 2 c r1 o2 4 1 2 c r2 i", 0, "", 120},
    {U, "Mount2",       3,  1, "mount",                                 NotUnlocked,  0, "o0 4 1 2 c r0 o1 4 1 2! c r1 o2 4 1 2 c r2 i", 0, "", 120},
    {U, "Mount2",       3,  2, "mount",                                 NotUnlocked,  0, "o0 4 1 2 c r0 o1 4 1 2 c r1 o2 4 1 2! c r2 i", 0, "", 120},

    // ---- Unlock removing the password: the disable command between unlock and mount ------
    {R, "NoFault",      0, -1, "",                                      NoDrive,      0, "i", 0, "", 120},
    {R, "NoFault",      1, -1, "",                                      Unlocked,     0, "o0 4 1 6 2 c r0 i", 0, "", 0},
    {R, "NoFault",      3, -1, "",                                      Unlocked,     0, "o0 4 1 6 2 c r0 o1 4 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 0},
    {R, "MasterPort",   0, -1, "master",                                NotUnlocked,  0, "", 0, "", 120},
    {R, "MasterPort",   1, -1, "master",                                NotUnlocked,  0, "", 0, "", 120},
    {R, "MasterPort",   3, -1, "master",                                NotUnlocked,  0, "", 0, "", 120},
    {R, "NoDictionary", 0, -1, "dictionary dictionary",                 NotUnlocked,  0, "", 0, "", 120},
    {R, "NoDictionary", 1, -1, "dictionary dictionary",                 NotUnlocked,  0, "", 0, "", 120},
    {R, "NoDictionary", 3, -1, "dictionary dictionary",                 NotUnlocked,  0, "", 0, "", 120},
    {R, "Matching",     0, -1, "nomatch",                               NotUnlocked,  0, "", 0, "", 120},
    {R, "Matching",     1, -1, "nomatch",                               NotUnlocked,  0, "", 0, "", 120},
    {R, "Matching",     3, -1, "nomatch",                               NotUnlocked,  0, "", 0, "", 120},
    {R, "NullIterator", 0, -1, "nomatch",                               NoDrive,      0, "", 0, "", 120},
    {R, "NullIterator", 1, -1, "",                                      Unlocked,     0, "o0 4 1 6 2 c r0 i", 0, "", 0},
    {R, "NullIterator", 3, -1, "",                                      Unlocked,     0, "o0 4 1 6 2 c r0 o1 4 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 0},
    {R, "Class",        1,  0, "class",                                 NotUnlocked,  0, "r0 i", 0, "", 120},
    {R, "Class",        3,  0, "class",                                 NotUnlocked,  0, "r0 o1 4 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 120},
    {R, "Class",        3,  1, "class",                                 NotUnlocked,  0, "o0 4 1 6 2 c r0 r1 o2 4 1 6 2 c r2 i", 0, "", 120},
    {R, "Class",        3,  2, "class",                                 NotUnlocked,  0, "o0 4 1 6 2 c r0 o1 4 1 6 2 c r1 r2 i", 0, "", 120},
    {R, "Open",         1,  0, "open",                                  NotUnlocked,  0, "r0 i", 0, "", 120},
    {R, "Open",         3,  0, "open",                                  NotUnlocked,  0, "r0 o1 4 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 120},
    {R, "Open",         3,  1, "open",                                  NotUnlocked,  0, "o0 4 1 6 2 c r0 r1 o2 4 1 6 2 c r2 i", 0, "", 120},
    {R, "Open",         3,  2, "open",                                  NotUnlocked,  0, "o0 4 1 6 2 c r0 o1 4 1 6 2 c r1 r2 i", 0, "", 120},
    {R, "Release",      1,  0, "release",                               Unlocked,     0, "o0 4 1 6 2 c r0 i", 0, "", 0},
    {R, "Release",      3,  0, "release",                               Unlocked,     0, "o0 4 1 6 2 c r0 o1 4 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 0},
    {R, "Release",      3,  1, "release",                               Unlocked,     0, "o0 4 1 6 2 c r0 o1 4 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 0},
    {R, "Release",      3,  2, "release",                               Unlocked,     0, "o0 4 1 6 2 c r0 o1 4 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 0},
    {R, "Status4",      1,  0, "test",                                  Unlocked,     0, "o0 4! 1 6 2 c r0 i", 0, "", 0},
    {R, "Status4",      3,  0, "test",                                  Unlocked,     0, "o0 4! 1 6 2 c r0 o1 4 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 0},
    {R, "Status4",      3,  1, "test",                                  Unlocked,     0, "o0 4 1 6 2 c r0 o1 4! 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 0},
    {R, "Status4",      3,  2, "test",                                  Unlocked,     0, "o0 4 1 6 2 c r0 o1 4 1 6 2 c r1 o2 4! 1 6 2 c r2 i", 0, "", 0},
    {R, "Unlock1",      1,  0, "unlock",                                NotUnlocked,  0, "o0 4 1! c r0 i", 0, "", 120},
    {R, "Unlock1",      3,  0, "unlock",                                NotUnlocked,  0, "o0 4 1! c r0 o1 4 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 120},
    {R, "Unlock1",      3,  1, "unlock",                                NotUnlocked,  0, "o0 4 1 6 2 c r0 o1 4 1! c r1 o2 4 1 6 2 c r2 i", 0, "", 120},
    {R, "Unlock1",      3,  2, "unlock",                                NotUnlocked,  0, "o0 4 1 6 2 c r0 o1 4 1 6 2 c r1 o2 4 1! c r2 i", 0, "", 120},
    {R, "Disable6",     1,  0, "disable",                               NotUnlocked,  0, "o0 4 1 6! c r0 i", 0, "", 120},
    {R, "Disable6",     3,  0, "disable",                               NotUnlocked,  0, "o0 4 1 6! c r0 o1 4 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 120},
    {R, "Disable6",     3,  1, "disable",                               NotUnlocked,  0, "o0 4 1 6 2 c r0 o1 4 1 6! c r1 o2 4 1 6 2 c r2 i", 0, "", 120},
    {R, "Disable6",     3,  2, "disable",                               NotUnlocked,  0, "o0 4 1 6 2 c r0 o1 4 1 6 2 c r1 o2 4 1 6! c r2 i", 0, "", 120},
    {R, "Mount2",       1,  0, "mount",                                 NotUnlocked,  0, "o0 4 1 6 2! c r0 i", 0, "", 120},
    {R, "Mount2",       3,  0, "mount",                                 NotUnlocked,  0, "o0 4 1 6 2! c r0 o1 4 1 6 2 c r1 o2 4 1 6 2 c r2 i", 0, "", 120},
    {R, "Mount2",       3,  1, "mount",                                 NotUnlocked,  0, "o0 4 1 6 2 c r0 o1 4 1 6 2! c r1 o2 4 1 6 2 c r2 i", 0, "", 120},
    {R, "Mount2",       3,  2, "mount",                                 NotUnlocked,  0, "o0 4 1 6 2 c r0 o1 4 1 6 2 c r1 o2 4 1 6 2! c r2 i", 0, "", 120},

    // ---- The erase warning, cancelled: the status query alone; the estimate is the last
    // drive's (drive N reports N + 1 units of two minutes), none when its query failed -----
    {W, "NoFault", 0, -1, "estimate:0", NoDriveToErase, -1, "i", 0, "", 121},
    {W, "NoFault", 1, -1, "estimate:1", Cancelled, 2, "o0 4 c r0 i", 0, "bridge0", 120},
    {W, "NoFault", 3, -1, "estimate:3", Cancelled, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "MasterPort", 0, -1, "master", Cancelled, -1, "", 0, "", 120},
    {W, "MasterPort", 1, -1, "master", Cancelled, -1, "", 0, "", 120},
    {W, "MasterPort", 3, -1, "master", Cancelled, -1, "", 0, "", 120},
    {W, "NoDictionary", 0, -1, "dictionary dictionary", Cancelled, -1, "", 0, "", 120},
    {W, "NoDictionary", 1, -1, "dictionary dictionary", Cancelled, -1, "", 0, "", 120},
    {W, "NoDictionary", 3, -1, "dictionary dictionary", Cancelled, -1, "", 0, "", 120},
    {W, "Matching", 0, -1, "nomatch", Cancelled, -1, "", 0, "", 120},
    {W, "Matching", 1, -1, "nomatch", Cancelled, -1, "", 0, "", 120},
    {W, "Matching", 3, -1, "nomatch", Cancelled, -1, "", 0, "", 120},
    {W, "NullIterator", 0, -1, "nomatch estimate:0", NoDriveToErase, -1, "", 0, "", 121},
    {W, "NullIterator", 1, -1, "estimate:1", Cancelled, 2, "o0 4 c r0 i", 0, "bridge0", 120},
    {W, "NullIterator", 3, -1, "estimate:3", Cancelled, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Class", 1,  0, "class estimate:0", Cancelled, -1, "r0 i", 0, "bridge0", 120},
    {W, "Class", 3,  0, "class estimate:3", Cancelled, 6, "r0 o1 4 c r1 o2 4 c r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Class", 3,  1, "class estimate:3", Cancelled, 6, "o0 4 c r0 r1 o2 4 c r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Class", 3,  2, "class estimate:2", Cancelled, -1, "o0 4 c r0 o1 4 c r1 r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Open", 1,  0, "open estimate:0", Cancelled, -1, "r0 i", 0, "bridge0", 120},
    {W, "Open", 3,  0, "open estimate:3", Cancelled, 6, "r0 o1 4 c r1 o2 4 c r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Open", 3,  1, "open estimate:3", Cancelled, 6, "o0 4 c r0 r1 o2 4 c r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Open", 3,  2, "open estimate:2", Cancelled, -1, "o0 4 c r0 o1 4 c r1 r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Release", 1,  0, "release estimate:1", Cancelled, 2, "o0 4 c r0 i", 0, "bridge0", 120},
    {W, "Release", 3,  0, "release estimate:3", Cancelled, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Release", 3,  1, "release estimate:3", Cancelled, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Release", 3,  2, "release estimate:3", Cancelled, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Status4", 1,  0, "test estimate:0", Cancelled, -1, "o0 4! c r0 i", 0, "bridge0", 120},
    {W, "Status4", 3,  0, "test estimate:3", Cancelled, 6, "o0 4! c r0 o1 4 c r1 o2 4 c r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Status4", 3,  1, "test estimate:3", Cancelled, 6, "o0 4 c r0 o1 4! c r1 o2 4 c r2 i", 0, "bridge0, bridge1, bridge2", 120},
    {W, "Status4", 3,  2, "test estimate:2", Cancelled, -1, "o0 4 c r0 o1 4 c r1 o2 4! c r2 i", 0, "bridge0, bridge1, bridge2", 120},

    // ---- The erase, confirmed: the status query, the erase (prepare, erase unit) and the
    // remount, each a lookup of its own; a drive left locked refuses the mount -------------
    {E, "NoFault", 0, -1, "estimate:0", NoDriveToErase, -1, "i", 0, "", 121},
    {E, "NoFault", 1, -1, "estimate:1", Erased, 2, "o0 4 c r0 i / o0 4 7 8 c r0 i / o0 4 2 c r0 i", 1, "bridge0", 0},
    {E, "NoFault", 3, -1, "estimate:3", Erased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2 c r1 o2 4 2 c r2 i", 3, "bridge0, bridge1, bridge2", 0},
    {E, "MasterPort", 0, -1, "master master master", NotErased, -1, "", 0, "", 4},
    {E, "MasterPort", 1, -1, "master master master", NotErased, -1, "", 0, "", 4},
    {E, "MasterPort", 3, -1, "master master master", NotErased, -1, "", 0, "", 4},
    {E, "NoDictionary", 0, -1, "dictionary dictionary dictionary dictionary dictionary dictionary", NotErased, -1, "", 0, "", 4},
    {E, "NoDictionary", 1, -1, "dictionary dictionary dictionary dictionary dictionary dictionary", NotErased, -1, "", 0, "", 4},
    {E, "NoDictionary", 3, -1, "dictionary dictionary dictionary dictionary dictionary dictionary", NotErased, -1, "", 0, "", 4},
    {E, "Matching", 0, -1, "nomatch nomatch nomatch", NotErased, -1, "", 0, "", 4},
    {E, "Matching", 1, -1, "nomatch nomatch nomatch", NotErased, -1, "", 0, "", 4},
    {E, "Matching", 3, -1, "nomatch nomatch nomatch", NotErased, -1, "", 0, "", 4},
    {E, "NullIterator", 0, -1, "nomatch estimate:0", NoDriveToErase, -1, "", 0, "", 121},
    {E, "NullIterator", 1, -1, "estimate:1", Erased, 2, "o0 4 c r0 i / o0 4 7 8 c r0 i / o0 4 2 c r0 i", 1, "bridge0", 0},
    {E, "NullIterator", 3, -1, "estimate:3", Erased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2 c r1 o2 4 2 c r2 i", 3, "bridge0, bridge1, bridge2", 0},
    {E, "Class", 1,  0, "class estimate:0 class class", NotErased, -1, "r0 i / r0 i / r0 i", 0, "bridge0", 4},
    {E, "Class", 3,  0, "class estimate:3 class class", NotErased, 6, "r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "r0 o1 4 2 c r1 o2 4 2 c r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "Class", 3,  1, "class estimate:3 class class", NotErased, 6, "o0 4 c r0 r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 r1 o2 4 2 c r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "Class", 3,  2, "class estimate:2 class class", NotErased, -1, "o0 4 c r0 o1 4 c r1 r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2 c r1 r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "Open", 1,  0, "open estimate:0 open open", NotErased, -1, "r0 i / r0 i / r0 i", 0, "bridge0", 4},
    {E, "Open", 3,  0, "open estimate:3 open open", NotErased, 6, "r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "r0 o1 4 2 c r1 o2 4 2 c r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "Open", 3,  1, "open estimate:3 open open", NotErased, 6, "o0 4 c r0 r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 r1 o2 4 2 c r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "Open", 3,  2, "open estimate:2 open open", NotErased, -1, "o0 4 c r0 o1 4 c r1 r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2 c r1 r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "Release", 1,  0, "release estimate:1 release release", Erased, 2, "o0 4 c r0 i / o0 4 7 8 c r0 i / o0 4 2 c r0 i", 1, "bridge0", 0},
    {E, "Release", 3,  0, "release estimate:3 release release", Erased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2 c r1 o2 4 2 c r2 i", 3, "bridge0, bridge1, bridge2", 0},
    {E, "Release", 3,  1, "release estimate:3 release release", Erased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2 c r1 o2 4 2 c r2 i", 3, "bridge0, bridge1, bridge2", 0},
    {E, "Release", 3,  2, "release estimate:3 release release", Erased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2 c r1 o2 4 2 c r2 i", 3, "bridge0, bridge1, bridge2", 0},
    {E, "Status4", 1,  0, "test estimate:0 test test", Erased, -1, "o0 4! c r0 i / o0 4! 7 8 c r0 i / o0 4! 2 c r0 i", 1, "bridge0", 0},
    {E, "Status4", 3,  0, "test estimate:3 test test", Erased, 6, "o0 4! c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4! 7 8 c r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4! 2 c r0 o1 4 2 c r1 o2 4 2 c r2 i", 3, "bridge0, bridge1, bridge2", 0},
    {E, "Status4", 3,  1, "test estimate:3 test test", Erased, 6, "o0 4 c r0 o1 4! c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4! 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4! 2 c r1 o2 4 2 c r2 i", 3, "bridge0, bridge1, bridge2", 0},
    {E, "Status4", 3,  2, "test estimate:2 test test", Erased, -1, "o0 4 c r0 o1 4 c r1 o2 4! c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 o2 4! 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2 c r1 o2 4! 2 c r2 i", 3, "bridge0, bridge1, bridge2", 0},
    {E, "Prepare7", 1,  0, "estimate:1 prepare mount", NotErased, 2, "o0 4 c r0 i / o0 4 7! c r0 i / o0 4 2~ c r0 i", 0, "bridge0", 4},
    {E, "Prepare7", 3,  0, "estimate:3 prepare mount", NotErased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7! c r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2~ c r0 o1 4 2 c r1 o2 4 2 c r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "Prepare7", 3,  1, "estimate:3 prepare mount", NotErased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7! c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2~ c r1 o2 4 2 c r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "Prepare7", 3,  2, "estimate:3 prepare mount", NotErased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 o2 4 7! c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2 c r1 o2 4 2~ c r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "EraseUnit8", 1,  0, "estimate:1 erase mount", NotErased, 2, "o0 4 c r0 i / o0 4 7 8! c r0 i / o0 4 2~ c r0 i", 0, "bridge0", 4},
    {E, "EraseUnit8", 3,  0, "estimate:3 erase mount", NotErased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8! c r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2~ c r0 o1 4 2 c r1 o2 4 2 c r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "EraseUnit8", 3,  1, "estimate:3 erase mount", NotErased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8! c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2~ c r1 o2 4 2 c r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "EraseUnit8", 3,  2, "estimate:3 erase mount", NotErased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 o2 4 7 8! c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2 c r1 o2 4 2~ c r2 i", 2, "bridge0, bridge1, bridge2", 4},
    {E, "Mount2", 1,  0, "estimate:1 mount", Erased, 2, "o0 4 c r0 i / o0 4 7 8 c r0 i / o0 4 2! c r0 i", 1, "bridge0", 8},
    {E, "Mount2", 3,  0, "estimate:3 mount", Erased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2! c r0 o1 4 2 c r1 o2 4 2 c r2 i", 3, "bridge0, bridge1, bridge2", 8},
    {E, "Mount2", 3,  1, "estimate:3 mount", Erased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2! c r1 o2 4 2 c r2 i", 3, "bridge0, bridge1, bridge2", 8},
    {E, "Mount2", 3,  2, "estimate:3 mount", Erased, 6, "o0 4 c r0 o1 4 c r1 o2 4 c r2 i / "
                                                                                         "o0 4 7 8 c r0 o1 4 7 8 c r1 o2 4 7 8 c r2 i / "
                                                                                         "o0 4 2 c r0 o1 4 2 c r1 o2 4 2! c r2 i", 3, "bridge0, bridge1, bridge2", 8},
};
// clang-format on

std::string caseName(const Row& row) {
    std::string name = std::string(flowName(row.flow)) + "_" + row.fault + "_";
    if (row.failing < 0)
        return name + std::to_string(row.devices) + "Devices";
    if (row.devices == 1)
        return name + "OnlyDevice";
    const char* where = row.failing == 0                 ? "First"
                        : row.failing == row.devices - 1 ? "Last"
                                                         : "Middle";
    return name + where + "Of" + std::to_string(row.devices);
}

void PrintTo(const Row& row, std::ostream* os) {
    *os << caseName(row);
}

std::string bridgeName(int index) {
    return "bridge" + std::to_string(index);
}

json machineFor(const Row& row) {
    const Fault& fault = kFaults.at(row.fault);
    json bridges = json::array();
    for (int i = 0; i < row.devices; ++i) {
        // The estimate differs from drive to drive, so that the one shown tells whose it is.
        json drive = {{"name", bridgeName(i)},
                      {"password", "secret"},
                      {"security", "locked"},
                      {"eraseTime", i + 1},
                      {"eraseSeconds", kEraseSeconds}};
        if (i == row.failing)
            drive["fail"] = {{fault.key, kForcedCode}};
        bridges.push_back(drive);
    }
    json machine = {{"bridges", bridges}};
    if (fault.iokit) {
        const std::string key = fault.key;
        json iokit;
        if (key == "masterPortError")
            iokit[key] = kMasterPortCode;
        else if (key == "matchingError")
            iokit[key] = kMatchingCode;
        else
            iokit[key] = true;
        machine["iokit"] = iokit;
    }
    return machine;
}

std::string scriptFor(Flow flow) {
    switch (flow) {
        case Flow::Unlock:
            return "text 128 \"secret\"\ncommand \"ok  \"\nalert 1\n";
        case Flow::UnlockRemovingPassword:
            return "text 128 \"secret\"\nvalue 129 1\ncommand \"ok  \"\nalert 1\n";
        case Flow::EraseWarning:
            return "command \"fgot\"\nalert 2\n";
        case Flow::Erase:
            return "command \"fgot\"\nalert 1\nwait 10\nalert 1\n";
    }
    return "";
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string word; in >> word;) all.push_back(word);
    return all;
}

// The row's diagnostics, spelled out.
std::string diagnostics(const Row& row) {
    std::string out;
    for (const std::string& word : words(row.out)) {
        if (word.rfind("estimate:", 0) == 0)
            out += "status.secureEraseTime " + word.substr(9) + "\n";
        else
            out += kDiagnostics.at(word);
    }
    return out;
}

// The row's bus log, spelled out (see Row).
Lines busLines(const Row& row) {
    Lines bus;
    std::string connected;
    for (const std::string& word : words(row.bus)) {
        char kind = word[0];
        if (word == "/") {
            continue;
        } else if (word == "i") {
            bus.push_back("release iterator");
        } else if (word == "c") {
            bus.push_back("close " + connected);
        } else if (kind == 'o' || kind == 'r') {
            std::string name = bridgeName(std::stoi(word.substr(1)));
            bus.push_back((kind == 'o' ? "open " : "release ") + name);
            if (kind == 'o')
                connected = name;
        } else {
            std::string selector = word.substr(0, 1);
            const char* result = word.size() == 1 ? "0x00000000"
                                 : word[1] == '!' ? "0xe00002ca"   // the forced code
                                                  : "0xe00002e2";  // not permitted
            bus.push_back("cmd " + connected + " " + selector + " -> " + result);
        }
    }
    return bus;
}

const Lines kStartUp = {"menubar", "focus 128", "window MainWindow show"};

// The erase warning: with its estimate in minutes, or without one, and the drives it names.
std::string warningLine(int minutes, const std::string& names) {
    std::string number = minutes < 0 ? "" : std::to_string(minutes);
    std::string message = en("ExplanationString", number);
    if (minutes > 0)
        message += en("TimeRequired", number);
    if (!names.empty())
        message += en("EraseDriveNames", number, names);
    return alertLine(en("WarnString", number), message);
}

// A failure's message with several drives: the alert goes on to name the one that failed,
// with the reason of the forced code, and then the others, which the flow was done on.
std::string failedDrives(const Row& row, const char* listKey, const char* doneKey) {
    if (row.devices < 2 || row.failing < 0)
        return "";
    std::string done;
    for (int i = 0; i < row.devices; ++i)
        if (i != row.failing)
            done += (done.empty() ? "" : ", ") + bridgeName(i);
    return en(listKey, "", bridgeName(row.failing) + " (" + en("ReasonOther") + ")") +
           en(doneKey, "", "", done);
}

// The transcript of the row's conversation, without the progress window's updates.
Lines transcriptOf(const Row& row) {
    Lines t = kStartUp;
    auto add = [&t](const Lines& more) { t.insert(t.end(), more.begin(), more.end()); };
    switch (row.shown) {
        case Shown::Unlocked:
            add({"quit"});
            break;
        case Shown::NotUnlocked:
            add({"beep",
                 alertLine(en("PasswordError"),
                           en("PasswordErrorDesc") +
                               failedDrives(row, "DrivesNotUnlocked", "DrivesUnlocked")),
                 "dismiss 1", "end-of-script"});
            break;
        case Shown::NoDrive:
            add({"beep", alertLine(en("NoDeviceError"), en("NoDeviceErrorDesc")), "dismiss 1",
                 "end-of-script"});
            break;
        case Shown::Cancelled:
            add({warningLine(row.minutes, row.names), "dismiss 2", "end-of-script"});
            break;
        case Shown::Erased:
        case Shown::NotErased:
            add({warningLine(row.minutes, row.names), "dismiss 1", "window MainWindow hide",
                 "maximum 202 " + std::to_string(row.minutes < 0 ? 0 : row.minutes * 60),
                 "window SecureErase show", "window SecureErase hide",
                 row.shown == Shown::Erased
                     ? alertLine(en("SecureEraseComplete"), en("SecureEraseInfo"))
                     : alertLine(en("SecureEraseFailed"),
                                 en("SecureEraseFailedInfo") +
                                     failedDrives(row, "DrivesNotErased", "DrivesErased")),
                 "dismiss 1", "quit"});
            break;
        case Shown::NoDriveToErase:
            add({alertLine(en("NoDeviceError"), en("NoDeviceErrorDesc"))});
            if (row.flow == Flow::EraseWarning)
                add({"error 2 no such button"});
            else
                add({"dismiss 1", "error 4 no alert on screen"});
            break;
    }
    return t;
}

int exitStatusOf(const Row& row) {
    return row.status;
}
// The bus log without command data: "cmd bridge0 4 -> 0x00000000".
Lines busTrace(const std::string& log) {
    Lines trace;
    for (const std::string& line : lines(log)) {
        std::size_t data = line.find(" in=");
        trace.push_back(data == std::string::npos
                            ? line
                            : line.substr(0, data) + line.substr(line.find(" -> ")));
    }
    return trace;
}

// Each connection closed before its device is released and before the next opens, every
// device released once per lookup, every iterator handed out released.
void expectEverythingReturned(const Lines& bus, int devices, int lookups) {
    std::map<std::string, int> released;
    int iterators = 0;
    std::string connected;
    for (const std::string& line : bus) {
        std::string name = line.substr(line.find(' ') + 1);
        if (line.rfind("open ", 0) == 0) {
            EXPECT_EQ(connected, "") << "opened " << name << " while " << connected << " is open";
            connected = name;
        } else if (line.rfind("close ", 0) == 0) {
            EXPECT_EQ(connected, name) << line;
            connected.clear();
        } else if (line == "release iterator") {
            ++iterators;
        } else if (line.rfind("release ", 0) == 0) {
            EXPECT_EQ(connected, "") << "released " << name << " with a connection open";
            ++released[name];
        }
    }
    EXPECT_EQ(connected, "") << "left open";
    for (int i = 0; i < devices; ++i) EXPECT_EQ(released[bridgeName(i)], lookups) << bridgeName(i);
    EXPECT_EQ(iterators, lookups);
}

Lines withoutProgress(const std::string& transcript, int* updates) {
    Lines kept;
    *updates = 0;
    for (const std::string& line : lines(transcript)) {
        if (line.rfind("value 202 ", 0) == 0)
            ++*updates;
        if (line.rfind("value 202 ", 0) != 0 && line.rfind("text 201 ", 0) != 0)
            kept.push_back(line);
    }
    return kept;
}

class FaultMatrix : public testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, DiagnosticsWhatIsShownAndBusTraffic) {
    const Row& row = GetParam();
    RunSpec run;
    run.machine = machineFor(row);
    run.script = scriptFor(row.flow);
    Outcome o = zt::test::runUtility(run);

    EXPECT_EQ(o.out, diagnostics(row));
    int updates = 0;
    EXPECT_EQ(withoutProgress(o.transcript, &updates), transcriptOf(row));
    EXPECT_EQ(o.exitStatus, exitStatusOf(row));
    if (row.flow == Flow::Erase) {
        EXPECT_EQ(updates, int(row.erased * kEraseSeconds));
    }
    Lines bus = busTrace(o.busLog);
    EXPECT_EQ(bus, busLines(row));
    // Lookups that handed out an iterator: those that ran a sequence, null iterators aside.
    int lookups = 0;
    for (const std::string& word : words(row.bus)) lookups += word == "i";
    expectEverythingReturned(bus, row.devices, lookups);
}

INSTANTIATE_TEST_SUITE_P(Table, FaultMatrix, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                             return caseName(info.param);
                         });

// The table leaves nothing out: in every flow each IOKit failure (and none) with zero, one
// and three drives, and each device step the flow takes failing on the only drive and on the
// first, middle and last of three.
TEST(FaultMatrixTable, CoversEveryStepOfEveryFlow) {
    const std::map<Flow, Lines> deviceSteps = {
        {Flow::Unlock, {"Class", "Open", "Release", "Status4", "Unlock1", "Mount2"}},
        {Flow::UnlockRemovingPassword,
         {"Class", "Open", "Release", "Status4", "Unlock1", "Disable6", "Mount2"}},
        {Flow::EraseWarning, {"Class", "Open", "Release", "Status4"}},
        // Prepare and erase unit belong to the worker, mount to the remount after it.
        {Flow::Erase, {"Class", "Open", "Release", "Status4", "Prepare7", "EraseUnit8", "Mount2"}},
    };
    std::set<std::tuple<Flow, std::string, int, int>> rows;
    for (const Row& row : kRows)
        EXPECT_TRUE(rows.insert({row.flow, row.fault, row.devices, row.failing}).second)
            << "twice: " << caseName(row);
    for (const auto& [flow, steps] : deviceSteps) {
        for (const char* fault :
             {"NoFault", "MasterPort", "NoDictionary", "Matching", "NullIterator"})
            for (int devices : {0, 1, 3})
                EXPECT_TRUE(rows.count({flow, fault, devices, -1}))
                    << flowName(flow) << " " << fault << " " << devices;
        for (const std::string& step : steps)
            for (auto [devices, failing] : {std::pair{1, 0}, {3, 0}, {3, 1}, {3, 2}})
                EXPECT_TRUE(rows.count({flow, step, devices, failing}))
                    << flowName(flow) << " " << step << " " << devices << " " << failing;
    }
}

}  // namespace
