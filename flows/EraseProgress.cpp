#include "flows/EraseProgress.h"

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "flows/CompletionNotice.h"
#include "flows/LocalizedText.h"

static const unsigned char kEmptyParamText[1] = {0};

// The key of the remaining-time text: minutes (rounded up) while a minute or more is left, less
// than a minute in the estimate's last minute, and past the estimate that the erase is taking
// longer; without an estimate, that the time is not known.
static CFStringRef RemainingTimeKey(SInt32 eraseSeconds, UInt32 elapsedSeconds) {
    if (eraseSeconds <= 0)
        return kEstimatedTextUnknownKey;
    if (elapsedSeconds >= UInt32(eraseSeconds))
        return kEstimatedTextOverdueKey;
    if (UInt32(eraseSeconds) - elapsedSeconds < 60)
        return kEstimatedTextUnderAMinuteKey;
    return kEstimatedTextKey;
}

void doIdle(EventLoopTimerRef, void*) {
    if (global.eraseInProgress == 0)
        return;

    // While the person is asked whether to quit, the end of the erase waits for the answer.
    if (gDone.load(std::memory_order_acquire) == 1 && global.confirmingQuit == 0) {
        global.eraseInProgress = 0;
        HideWindow(global.eraseWindow);
        doNotifyUser();
        return;
    }

    UInt32 now = TickCount();
    global.elapsedSeconds = (now - global.startTicks) / 60;  // modulo 2^32: a wrap does no harm

    CFStringRef key = RemainingTimeKey(global.eraseTime, global.elapsedSeconds);
    if (global.eraseTime > 0 && global.elapsedSeconds < UInt32(global.eraseTime)) {
        Str255 minutesText;
        // Rounded up: a part of a minute still to go counts as a minute.
        UInt32 secondsLeft = UInt32(global.eraseTime) - global.elapsedSeconds;
        NumToString(long(secondsLeft / 60 + (secondsLeft % 60 != 0)), minutesText);
        ParamText(minutesText, kEmptyParamText, kEmptyParamText, kEmptyParamText);
    }

    CFMutableStringRef text = CFStringCreateMutable(kCFAllocatorDefault, 0);
    CFStringRef localized = CopyLocalizedText(key);
    CFStringAppend(text, localized);
    CFStringRef textRef = text;
    SetControlData(global.estimatedText, kControlEntireControl, kControlStaticTextCFStringTag,
                   sizeof(textRef), &textRef);
    CFRelease(text);
    CFRelease(localized);
    Draw1Control(global.estimatedText);

    // Without an estimate, and past it, the bar shows activity without a fraction done, rather
    // than sitting at 0 % or 100 %: switched over once, in place of that second's value.
    Boolean indeterminate =
        global.eraseTime <= 0 || global.elapsedSeconds >= UInt32(global.eraseTime);
    if (indeterminate && global.barIndeterminate == 0) {
        global.barIndeterminate = 1;
        SetControlData(global.progressBar, kControlEntireControl,
                       kControlProgressBarIndeterminateTag, sizeof(indeterminate), &indeterminate);
        return;
    }

    // The bar's range is 32 bits; seconds past that stay at the top.
    SInt32 value =
        global.elapsedSeconds > 0x7FFFFFFFu ? SInt32(0x7FFFFFFF) : SInt32(global.elapsedSeconds);
    SetControl32BitValue(global.progressBar, value);
}
