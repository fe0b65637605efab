// The erase window's once-a-second update, and the hand-over to the completion notice.
#pragma once

#include <Carbon.h>

void doIdle(EventLoopTimerRef timer, void* userData);
