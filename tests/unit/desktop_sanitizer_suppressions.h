// For the desktop tests under the sanitizers, what Qt's system libraries do that is not the
// tests' fault. (Included by each desktop test program once; unused without the sanitizers.)
#pragma once

// LeakSanitizer: fontconfig, which Qt loads to find fonts, keeps blocks that nothing points to
// any more until the process ends. The tests' own leaks are still reported.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// ThreadSanitizer: QtDBus talks to the bus on a thread of its own, through libdbus, Qt's posted
// events and GLib's event loop, none of them instrumented, so their locking is invisible to the
// sanitizer (and libdbus's own lock order looks inverted to it). The front-end itself runs on the
// main thread only.
extern "C" __attribute__((used)) const char* __tsan_default_suppressions() {
    return "race:libQt6DBus.so\n"
           "race:libdbus-1.so\n"
           "race:libQt6Core.so\n"
           "race:libglib-2.0.so\n"
           "deadlock:libdbus-1.so\n";
}
