// The utility's entry point, run by the process's main (startup/main.cpp) once the platform,
// the drivers and the front-end are in place.
#pragma once

// Loads the interface, installs the event handlers and runs the event loop until a flow ends
// it; returns the exit status (app/ExitStatus.h).
int ZantrelUnlockMain();
