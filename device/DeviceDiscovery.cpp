/*
 * Looks up the bridge services through IOKit, keeping the master port in the global state and
 * reporting each failure through Diagnostic.
 */
#include "device/DeviceDiscovery.h"

#include <cstdio>

#include "app/GlobalState.h"

void Diagnostic(const char* text) {
    // The text is printed as given, with no newline added.
    if (!global.quietDiagnostics)
        printf("%s", text);
}

kern_return_t MyFindATASecurityDevices(io_iterator_t* iterator) {
    kern_return_t result = IOMasterPort(bootstrap_port, &global.masterPort);
    if (result != 0) {
        Diagnostic("Couldn't get a master IOKit port.");
        return result;
    }

    CFMutableDictionaryRef matching = nullptr;
    MySetUpMatchingDictionary(&matching);
    if (matching == nullptr) {
        Diagnostic("Couldn't create a matching dictionary.");
        return -1;
    }

    result = IOServiceGetMatchingServices(global.masterPort, matching, iterator);
    // An empty iterator with a success code is reported here yet still returns 0, so callers must
    // check *iterator themselves.
    if (result != 0 || *iterator == 0)
        Diagnostic("No matching USB devices found.");
    return result;
}

void MySetUpMatchingDictionary(CFMutableDictionaryRef* dictionary) {
    *dictionary = IOServiceMatching(kZantrelServiceClassName);
    if (*dictionary == nullptr)
        Diagnostic("Couldn't create a matching dictionary.");
}
