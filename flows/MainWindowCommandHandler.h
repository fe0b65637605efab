// The main window's command handler: OK unlocks, the forgot-password command erases.
#pragma once

#include <Carbon.h>

OSStatus MainWindowCommandHandler(EventHandlerCallRef handlerCallRef, EventRef event,
                                  void* userData);
