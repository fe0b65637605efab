// The Quit command while the drive is being erased: the person is told what quitting leaves
// behind and confirms it first.
#pragma once

#include <Carbon.h>

// The application's command handler. Quit during an erase shows a caution alert (OK/Cancel):
// OK records kExitQuitDuringErase and ends the event loop, Cancel keeps the erase window; both
// return noErr. Every other command, and Quit with no erase running, goes on to the default
// handling (eventNotHandledErr).
OSStatus QuitCommandHandler(EventHandlerCallRef handlerCallRef, EventRef event, void* userData);
