// The application's shared state: the one state record, the erase worker's parameter record
// inside it, and the flag through which the worker says it has finished.
#pragma once

#include <Carbon.h>

#include <atomic>
#include <cstdint>

#include "device/SecurityStatus.h"

struct EraseTaskParams {
    OSStatus result;                  // the worker's outcome, 0 until it has one
    std::atomic<std::uint8_t>* done;  // &gDone: set to 1 when the worker has finished
};

// A drive an operation failed on, for the alert that names it and says why.
struct DriveFailure {
    io_name_t name;        // its registry name
    kern_return_t result;  // the code its step failed with
};
enum { kMaxDriveFailures = 16 };

// What the master password typed in its window is for.
enum { kMasterPasswordForErase = 0, kMasterPasswordForUnlock = 1 };

struct GlobalState {
    ProcessSerialNumber appPSN;
    NMRec notification;
    mach_port_t masterPort;
    WindowRef mainWindow;
    WindowRef eraseWindow;
    WindowRef masterPasswordWindow;
    WindowRef setPasswordWindow;
    WindowRef drivesWindow;
    ControlRef progressBar;
    ControlRef estimatedText;
    EraseTaskParams taskParams;
    UInt8 notificationPosted;
    UInt32 startTicks;
    UInt32 elapsedSeconds;  // since the erase started
    SInt32 eraseTime;       // the drive's estimate: two-minute units, minutes, then seconds
    // The enhanced erase: whether every drive offers it, its estimate (two-minute units, then
    // minutes) and whether the person chose it for the erase that runs.
    UInt8 enhancedEraseOffered;
    SInt32 enhancedEraseTime;
    UInt8 eraseEnhanced;
    Str255 driveNames;  // the drives the erase acts on, for the erase warning
    // The master password the person typed for an erase (Mac OS Roman, zero-padded, and a byte
    // for the conversion's terminator), while eraseMasterGiven; wiped once the erase is over
    // or given up.
    UInt8 eraseMasterBlock[kPasswordBlockSize + 1];
    UInt8 eraseMasterGiven;
    // What the master password window was opened for: kMasterPasswordForErase or
    // kMasterPasswordForUnlock.
    UInt8 masterPasswordPurpose;
    UInt8 eraseInProgress;
    UInt8 barIndeterminate;  // the progress bar shows activity only (no estimate, or past it)
    UInt8 confirmingQuit;    // the quit-during-erase alert is on screen
    SInt32 exitStatus;       // app/ExitStatus.h: how the last request ended
    UInt8 quietDiagnostics;  // the check as the window opens: the device code prints nothing
    // The last operation over the drives (device/SecuritySequences.h): how many drives it
    // reached, the first kMaxDriveFailures of those it failed on, in their order, and the
    // registry names of the first kMaxDriveFailures it was done on.
    UInt32 drivesReached;
    UInt32 driveFailureCount;
    DriveFailure driveFailures[kMaxDriveFailures];
    UInt32 drivesDoneCount;
    io_name_t drivesDone[kMaxDriveFailures];
};

extern GlobalState global;

// Written once by the erase worker (release store), read by the main thread's timer
// (acquire loads); one byte, lock-free.
extern std::atomic<std::uint8_t> gDone;
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
