// The application's and the windows' event targets, handler installation and event delivery.
#include "toolbox/event_targets.h"

#include <algorithm>

namespace plat {

namespace {

// Every target ever handed out, so that a reference can be checked before use.
std::vector<EventTargetObject*>& knownTargets() {
    static auto* targets = new std::vector<EventTargetObject*>;  // targets live for the run
    return *targets;
}

bool isKnownTarget(const EventTargetObject* target) {
    const auto& targets = knownTargets();
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

EventTargetObject* newTarget(EventTargetObject* parent) {
    auto* target = new EventTargetObject{parent, {}};
    knownTargets().push_back(target);
    return target;
}

bool isKnownWindow(const Window* window) {
    for (const auto& known : ui().windows)
        if (known.get() == window)
            return true;
    return false;
}

bool handles(const EventHandlerRecord& record, const EventObject& event) {
    for (const EventTypeSpec& type : record.types)
        if (type.eventClass == event.eventClass && type.eventKind == event.eventKind)
            return true;
    return false;
}

bool isQuitCommand(EventObject& event) {
    if (event.eventClass != kEventClassCommand || event.eventKind != kEventCommandProcess)
        return false;
    HICommand command;
    return GetEventParameter(toRef(&event), kEventParamDirectObject, typeHICommand, nullptr,
                             sizeof command, nullptr, &command) == noErr &&
           command.commandID == kHICommandQuit;
}

// What the handler call reference stands for: the target whose handler is running.
EventHandlerCallRef callRefFor(EventTargetObject& target) {
    return reinterpret_cast<EventHandlerCallRef>(&target);
}

}  // namespace

EventTargetObject& applicationTarget() {
    static EventTargetObject* application = newTarget(nullptr);
    return *application;
}

EventTargetObject& windowTarget(Window& window) {
    if (!window.target)
        window.target = newTarget(&applicationTarget());
    return *window.target;
}

OSStatus sendEvent(EventTargetObject& target, EventObject& event) {
    for (EventTargetObject* current = &target; current; current = current->parent) {
        // A handler may install more handlers while it runs: go over those present now.
        std::vector<EventHandlerRecord*> handlers = current->handlers;
        for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
            if (!handles(**it, event))
                continue;
            OSStatus status = (*it)->handler(callRefFor(*current), toRef(&event), (*it)->userData);
            if (status != eventNotHandledErr)
                return status;
        }
        if (current == &applicationTarget() && isQuitCommand(event)) {
            QuitApplicationEventLoop();
            return noErr;
        }
    }
    return eventNotHandledErr;
}

void removeAllEventHandlers() {
    for (EventTargetObject* target : knownTargets()) {
        for (EventHandlerRecord* record : target->handlers) delete record;
        target->handlers.clear();
    }
}

}  // namespace plat

// The handler procedure itself serves as its universal procedure pointer.
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) {
    return userRoutine;
}

// Adds a handler for the listed event types to a target; it is called before those installed
// earlier.
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, UInt32 numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef) {
    auto* object = reinterpret_cast<plat::EventTargetObject*>(target);
    if (!object || !plat::isKnownTarget(object) || !handler || (numTypes > 0 && !list))
        return paramErr;
    auto* record = new plat::EventHandlerRecord{
        handler, std::vector<EventTypeSpec>(list, list + numTypes), userData};
    object->handlers.push_back(record);
    if (outRef)
        *outRef = reinterpret_cast<EventHandlerRef>(record);
    return noErr;
}

// The application's target, the last stop of every event.
EventTargetRef GetApplicationEventTarget() {
    return reinterpret_cast<EventTargetRef>(&plat::applicationTarget());
}

// A window's target (null for a reference that names no window); its parent is the
// application's target.
EventTargetRef GetWindowEventTarget(WindowRef window) {
    plat::Window* object = plat::toWindow(window);
    if (!object || !plat::isKnownWindow(object))
        return nullptr;
    return reinterpret_cast<EventTargetRef>(&plat::windowTarget(*object));
}
