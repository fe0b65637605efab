// Finding the bridge devices: every drive operation looks them up afresh through IOKit.
#pragma once

#include <IOKit.h>

#include "bridge_driver.h"

// The IOKit class that the bridge's driver publishes (the bridge contract names it).
#define kZantrelServiceClassName plat::kBridgeServiceClassName

// Renews the master port and fills *iterator (which holds 0) with the matching services.
// Returns 0, the code of the failing IOKit call, or -1 when no matching dictionary could be
// made; on failure *iterator is left alone.
kern_return_t MyFindATASecurityDevices(io_iterator_t* iterator);

// Stores a new matching dictionary for the bridge's class in *dictionary, or null.
void MySetUpMatchingDictionary(CFMutableDictionaryRef* dictionary);

// Prints a diagnostic on standard output, as every lookup and sequence does, unless the state
// record asks for quiet (the check as the window opens, whose findings are told otherwise).
void Diagnostic(const char* text);
