#include "flows/LocalizedText.h"

CFStringRef CopyLocalizedText(CFStringRef key) {
    return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
}
