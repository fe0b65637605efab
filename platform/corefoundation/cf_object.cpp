// Reference counting for every CoreFoundation object of the stand-in.
#include "cf_object.h"

// Adds one reference (constants and null are left alone) and gives the object back.
CFTypeRef CFRetain(CFTypeRef object) {
    if (!object)
        return object;
    plat::CFObjectBase* base = plat::cfBase(object);
    if (!base->immortal)
        base->references.fetch_add(1, std::memory_order_relaxed);
    return object;
}

// Drops one reference and frees the object with the last one (constants and null are left
// alone).
void CFRelease(CFTypeRef object) {
    if (!object)
        return;
    plat::CFObjectBase* base = plat::cfBase(object);
    if (base->immortal)
        return;
    if (base->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete base;
}
