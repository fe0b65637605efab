// The application's shared state: the one state record, the erase worker's parameter record
// inside it, and the flag through which the worker says it has finished.
#pragma once

#include <Carbon.h>

#include <atomic>
#include <cstdint>

struct EraseTaskParams {
    OSStatus result;                  // the worker's outcome, 0 until it has one
    std::atomic<std::uint8_t>* done;  // &gDone: set to 1 when the worker has finished
};

struct GlobalState {
    ProcessSerialNumber appPSN;
    NMRec notification;
    mach_port_t masterPort;
    WindowRef mainWindow;
    WindowRef eraseWindow;
    ControlRef progressBar;
    ControlRef estimatedText;
    EraseTaskParams taskParams;
    UInt8 notificationPosted;
    UInt32 startTicks;
    SInt16 elapsedSeconds;
    SInt16 eraseTime;
    UInt8 eraseInProgress;
};

extern GlobalState global;

// Written once by the erase worker (release store), read by the main thread's timer
// (acquire loads); one byte, lock-free.
extern std::atomic<std::uint8_t> gDone;
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
