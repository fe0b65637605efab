// The common base of every CoreFoundation object of the stand-in: a reference count and a
// virtual destructor, so that CFRetain and CFRelease work on any of them.
#pragma once

#include <atomic>

#include "CoreFoundation.h"

namespace plat {

struct CFObjectBase {
    std::atomic<long> references{1};
    bool immortal = false;  // constants: CFRelease leaves them alone
    virtual ~CFObjectBase() = default;
};

// The base of any object reference handed out by the stand-in.
inline CFObjectBase* cfBase(CFTypeRef object) {
    return const_cast<CFObjectBase*>(static_cast<const CFObjectBase*>(object));
}

}  // namespace plat
