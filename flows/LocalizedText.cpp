#include "flows/LocalizedText.h"

CFStringRef CopyLocalizedText(CFStringRef key) {
    return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
}

void AppendLocalizedText(CFMutableStringRef message, CFStringRef key) {
    CFStringRef text = CopyLocalizedText(key);
    CFStringAppend(message, text);
    CFRelease(text);
}
