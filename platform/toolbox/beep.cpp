// The alert sound.
#include "Carbon.h"
#include "front_end.h"

// Plays the alert sound once, whatever the duration.
void SysBeep(short) {
    plat::frontEnd().beep();
}
