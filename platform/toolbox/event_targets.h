// Event targets: the application's and one per window, each with its handlers, and the
// delivery of an event along a target's chain (the window, then the application).
#pragma once

#include <vector>

#include "Carbon.h"
#include "toolbox/event_object.h"
#include "ui_model.h"

namespace plat {

struct EventHandlerRecord {
    EventHandlerUPP handler;
    std::vector<EventTypeSpec> types;
    void* userData;
};

struct EventTargetObject {
    EventTargetObject* parent = nullptr;        // null for the application
    std::vector<EventHandlerRecord*> handlers;  // in order of installation, never freed
};

EventTargetObject& applicationTarget();
// The window's target, created on first use.
EventTargetObject& windowTarget(Window& window);

// Delivers an event: the target's handlers, the most recently installed first, then its
// parent's; a handler that returns eventNotHandledErr passes the event on. The application
// target ends the chain with its standard handling (the quit command quits the event loop).
// Returns the status of the handler that took the event, else eventNotHandledErr.
OSStatus sendEvent(EventTargetObject& target, EventObject& event);

// Tests: forget every handler installed so far.
void removeAllEventHandlers();

}  // namespace plat
