// Making matching dictionaries.
#include "iokit/matching_dictionary.h"

#include "IOKit.h"
#include "machine.h"

// A matching dictionary for the services of one class (one reference, the caller's); null when
// the name is null or the machine cannot make dictionaries (noMatchingDictionary).
CFMutableDictionaryRef IOServiceMatching(const char* name) {
    if (!name || plat::machine().noMatchingDictionary)
        return nullptr;
    auto* dictionary = new CFDictionaryObject;
    dictionary->className = name;
    return dictionary;
}
