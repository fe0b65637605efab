// For the desktop tests under LeakSanitizer: fontconfig, which Qt loads to find fonts, keeps
// blocks that nothing points to any more until the process ends. The tests' own leaks are still
// reported. (Included by each desktop test program once; unused without the sanitizer.)
#pragma once

extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
