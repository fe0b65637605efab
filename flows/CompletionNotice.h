// Telling the user that the erase has ended (at once, or through a notification request when
// the utility is in the background), then mounting the drive and quitting.
#pragma once

#include <Carbon.h>

void doPrepareNotificationStructure();
void doNotifyUser();
OSStatus appEventHandler(EventHandlerCallRef handlerCallRef, EventRef event, void* userData);
void doDisplayMessageToUser();
kern_return_t MountTheDrive();
