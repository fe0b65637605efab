// The tick counter.
#include "Carbon.h"
#include "clock.h"

// Ticks of 1/60 s: the machine's start ticks plus the clock's time, modulo 2^32.
UInt32 TickCount() {
    return plat::clock().ticks();
}
