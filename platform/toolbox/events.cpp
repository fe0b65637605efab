// Event objects and the calls that read them: GetEventClass, GetEventKind, GetEventParameter.
#include <cstring>

#include "toolbox/event_object.h"

namespace plat {

EventObject makeCommandEvent(FourCharCode command) {
    HICommand record{};
    record.commandID = command;
    EventParameter direct{kEventParamDirectObject, typeHICommand, {}};
    direct.data.resize(sizeof record);
    std::memcpy(direct.data.data(), &record, sizeof record);
    return EventObject{kEventClassCommand, kEventCommandProcess, {direct}};
}

EventObject makeApplicationEvent(UInt32 kind) {
    return EventObject{kEventClassApplication, kind, {}};
}

}  // namespace plat

// The class of an event, 0 for none.
UInt32 GetEventClass(EventRef event) {
    return event ? plat::toEvent(event)->eventClass : 0;
}

// The kind of an event, 0 for none.
UInt32 GetEventKind(EventRef event) {
    return event ? plat::toEvent(event)->eventKind : 0;
}

// Copies one parameter into the caller's buffer when name, type and size all fit; otherwise
// writes nothing into the buffer and returns an error status. Without a buffer it only tells
// the type and size.
OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* actualType, UInt32 bufferSize, UInt32* actualSize,
                           void* data) {
    if (!event)
        return paramErr;
    for (const plat::EventParameter& parameter : plat::toEvent(event)->parameters) {
        if (parameter.name != name)
            continue;
        if (parameter.type != desiredType)
            return plat::kEventParameterWrongType;
        if (actualType)
            *actualType = parameter.type;
        if (actualSize)
            *actualSize = UInt32(parameter.data.size());
        if (!data || parameter.data.empty())
            return noErr;  // only the size was asked for
        if (bufferSize < parameter.data.size())
            return plat::kEventParameterBufferTooSmall;
        std::memcpy(data, parameter.data.data(), parameter.data.size());
        return noErr;
    }
    return plat::kEventParameterNotFound;
}
