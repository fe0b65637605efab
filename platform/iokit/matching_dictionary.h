// The matching dictionary of the IOKit stand-in: it names the one class whose services match.
#pragma once

#include <string>

#include "CoreFoundation.h"
#include "cf_object.h"

struct CFDictionaryObject : plat::CFObjectBase {
    std::string className;
};
