// The Drives window, opened from the menu's Drives…: each drive's model, serial number,
// capacity and security state in words, so that a person sees a drive's state before spending
// one of its unlock attempts. Nothing but describe drive is sent: nothing changes on a drive.
#pragma once

#include <Carbon.h>

// Describes every drive into the window's text and shows the window in place of the main
// window.
void ShowDrivesWindow();

// The Drives window's commands: Close hides it and shows the main window again.
OSStatus DrivesWindowCommandHandler(EventHandlerCallRef, EventRef event, void* userData);
