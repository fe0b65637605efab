// Events as the toolbox hands them to handlers: a class, a kind and typed parameters.
#pragma once

#include <vector>

#include "Carbon.h"

namespace plat {

struct EventParameter {
    EventParamName name;
    EventParamType type;
    std::vector<unsigned char> data;
};

struct EventObject {
    UInt32 eventClass = 0;
    UInt32 eventKind = 0;
    std::vector<EventParameter> parameters;
};

// A command-process event carrying an HICommand with the command as its direct object.
EventObject makeCommandEvent(FourCharCode command);
// An application event of the given kind (activated, deactivated).
EventObject makeApplicationEvent(UInt32 kind);

// GetEventParameter's statuses beyond paramErr (the event has no such parameter; the
// parameter has another type; the caller's buffer cannot hold it).
constexpr OSStatus kEventParameterNotFound = -9870;
constexpr OSStatus kEventParameterWrongType = -9871;
constexpr OSStatus kEventParameterBufferTooSmall = -9872;

inline EventRef toRef(EventObject* event) {
    return reinterpret_cast<EventRef>(event);
}
inline EventObject* toEvent(EventRef ref) {
    return reinterpret_cast<EventObject*>(ref);
}

}  // namespace plat
