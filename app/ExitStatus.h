// The exit statuses through which the utility tells a script whether the drive ended up as the
// person asked. The flows record the outcome of each request in global.exitStatus; the last
// one stands when the event loop ends. 2 is the platform's own (a refusal to start), 120 and
// 121 the headless front-end's, 128 + n the terminal's on signal n.
#pragma once

enum {
    kExitSucceeded = 0,          // the last request succeeded, or none was made
    kExitUnlockFailed = 3,       // the last unlock attempt failed, then the person quit
    kExitEraseFailed = 4,        // the erase failed, or the drive refused it before it began
    kExitQuitDuringErase = 5,    // the person quit while the drive was still erasing
    kExitEraseNotStarted = 6,    // the erase's worker task could not be started
    kExitStartUpFailed = 7,      // the interface could not be set up
    kExitEraseNotMounted = 8,    // the erase finished but the drive could not be mounted
    kExitSetPasswordFailed = 9,  // the last setting of a password failed, then the person quit
};
