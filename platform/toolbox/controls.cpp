// Controls: finding them by ID, their text as CoreFoundation strings, values and drawing.
#include <cstring>

#include "corefoundation/cf_string.h"
#include "front_end.h"
#include "param_text.h"
#include "toolbox/live_objects.h"

namespace plat {

namespace {
// Whether a CFString tag reaches the text of this kind of control: the clear text of a
// password field only through its own tag.
bool holdsStringFor(const Control& control, ResType tag) {
    switch (control.kind) {
        case ControlKind::PasswordText:
            return tag == kControlEditTextPasswordCFStringTag;
        case ControlKind::EditText:
        case ControlKind::StaticText:
            return tag == kControlEditTextCFStringTag;
        default:
            return false;
    }
}
}  // namespace

}  // namespace plat

// The control of the window with this signature and number.
OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl) {
    plat::Window* window = plat::liveWindow(inWindow);
    if (!window)
        return errInvalidWindowRef;
    if (inID == nullptr || outControl == nullptr)
        return paramErr;
    for (const auto& control : window->controls) {
        if (control->signature != 0 && control->signature == inID->signature &&
            control->id == inID->id) {
            *outControl = plat::toRef(control.get());
            return noErr;
        }
    }
    return errUnknownControl;
}

// A new string with the control's text (its clear text for a password field), stored through
// inBuffer; without a buffer, only the size of the data.
OSStatus GetControlData(ControlRef inControl, ControlPartCode, ResType inTagName, Size inBufferSize,
                        void* inBuffer, Size* outActualSize) {
    plat::Control* control = plat::liveControl(inControl);
    if (!control)
        return errUnknownControl;
    if (!plat::holdsStringFor(*control, inTagName))
        return errDataNotSupported;
    if (outActualSize)
        *outActualSize = sizeof(CFStringRef);
    if (inBuffer == nullptr)
        return noErr;
    if (inBufferSize < Size(sizeof(CFStringRef)))
        return paramErr;
    CFStringRef text = plat::createString(control->text.view());
    if (!text)
        return coreFoundationUnknownErr;
    std::memcpy(inBuffer, &text, sizeof text);
    return noErr;
}

// A static text shows the string with ^0..^3 replaced by the parameter texts of this moment;
// an edit or password field takes it as typed text. The control keeps a copy of the text. A
// progress bar's indeterminate tag takes a Boolean; a change is shown as a value change.
OSStatus SetControlData(ControlRef inControl, ControlPartCode, ResType inTagName, Size inSize,
                        const void* inData) {
    plat::Control* control = plat::liveControl(inControl);
    if (!control)
        return errUnknownControl;
    if (control->kind == plat::ControlKind::ProgressBar &&
        inTagName == kControlProgressBarIndeterminateTag) {
        if (inData == nullptr || inSize != Size(sizeof(Boolean)))
            return paramErr;
        bool indeterminate = *static_cast<const Boolean*>(inData) != 0;
        if (indeterminate != control->indeterminate) {
            control->indeterminate = indeterminate;
            plat::frontEnd().controlValueSet(*control);
        }
        return noErr;
    }
    if (!plat::holdsStringFor(*control, inTagName))
        return errDataNotSupported;
    if (inData == nullptr || inSize != Size(sizeof(CFStringRef)))
        return paramErr;
    CFStringRef string;
    std::memcpy(&string, inData, sizeof string);
    auto text = plat::stringText(string);
    if (!text)
        return paramErr;
    if (control->kind == plat::ControlKind::StaticText) {
        control->text.assign(plat::substituteParamTexts(std::string(*text)));
        plat::frontEnd().controlTextSet(*control);
    } else {
        control->text.assign(*text);
    }
    return noErr;
}

// The control's value; 0 for an unknown control.
SInt32 GetControl32BitValue(ControlRef theControl) {
    plat::Control* control = plat::liveControl(theControl);
    return control ? control->value : 0;
}

// Sets the value as given; a front-end shows it within minimum..maximum.
void SetControlValue(ControlRef theControl, SInt16 newValue) {
    plat::Control* control = plat::liveControl(theControl);
    if (!control)
        return;
    control->value = newValue;
    plat::frontEnd().controlValueSet(*control);
}

// Sets the maximum; a progress bar shows its value against it.
void SetControlMaximum(ControlRef theControl, SInt16 newMaximum) {
    plat::Control* control = plat::liveControl(theControl);
    if (!control)
        return;
    control->maximum = newMaximum;
    plat::frontEnd().controlMaximumSet(*control);
}

// The same with the whole 32-bit range.
void SetControl32BitValue(ControlRef theControl, SInt32 newValue) {
    plat::Control* control = plat::liveControl(theControl);
    if (!control)
        return;
    control->value = newValue;
    plat::frontEnd().controlValueSet(*control);
}

void SetControl32BitMaximum(ControlRef theControl, SInt32 newMaximum) {
    plat::Control* control = plat::liveControl(theControl);
    if (!control)
        return;
    control->maximum = newMaximum;
    plat::frontEnd().controlMaximumSet(*control);
}

// Has the front-end draw the control now.
void Draw1Control(ControlRef theControl) {
    plat::Control* control = plat::liveControl(theControl);
    if (control)
        plat::frontEnd().controlDrawn(*control);
}
