// The main window's command handler: OK unlocks, the forgot-password command erases, the
// Set Password… menu item opens the set password window.
#pragma once

#include <Carbon.h>

OSStatus MainWindowCommandHandler(EventHandlerCallRef handlerCallRef, EventRef event,
                                  void* userData);
