#include "flows/EraseProgress.h"

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "flows/CompletionNotice.h"
#include "flows/LocalizedText.h"

static const unsigned char kEmptyParamText[1] = {0};

void doIdle(EventLoopTimerRef, void*) {
    if (global.eraseInProgress == 0)
        return;

    if (gDone.load(std::memory_order_acquire) == 1) {
        global.eraseInProgress = 0;
        HideWindow(global.eraseWindow);
        doNotifyUser();
        return;
    }

    UInt32 now = TickCount();
    UInt32 seconds = (now - global.startTicks) / 60;  // modulo 2^32: a wrap does no harm
    global.elapsedSeconds = seconds > 32767 ? 32767 : SInt16(seconds);

    SInt32 minutesLeft = (SInt32(global.eraseTime) - SInt32(global.elapsedSeconds)) / 60;
    if (minutesLeft < 0)
        minutesLeft = 0;  // running past the drive's estimate
    Str255 minutesText;
    NumToString(minutesLeft, minutesText);
    ParamText(minutesText, kEmptyParamText, kEmptyParamText, kEmptyParamText);

    CFMutableStringRef text = CFStringCreateMutable(kCFAllocatorDefault, 0);
    CFStringRef localized = CopyLocalizedText(kEstimatedTextKey);
    CFStringAppend(text, localized);
    CFStringRef textRef = text;
    SetControlData(global.estimatedText, kControlEntireControl, kControlStaticTextCFStringTag,
                   sizeof(textRef), &textRef);
    CFRelease(text);
    CFRelease(localized);
    Draw1Control(global.estimatedText);

    SetControlValue(global.progressBar, global.elapsedSeconds);
}
