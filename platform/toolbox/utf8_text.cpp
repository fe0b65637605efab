// UTF-8 text of CoreFoundation strings and of length-prefixed Mac OS Roman strings.
#include "toolbox/utf8_text.h"

#include <cstring>
#include <vector>

namespace plat {

std::string utf8Of(CFStringRef text) {
    if (!text)
        return {};
    // A character takes at most four bytes in UTF-8.
    std::vector<char> buffer(std::size_t(CFStringGetLength(text)) * 4 + 1);
    if (!CFStringGetCString(text, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8))
        return {};
    return buffer.data();
}

std::string pascalStringToUtf8(ConstStr255Param text) {
    if (!text || text[0] == 0)
        return {};
    char bytes[256];
    std::memcpy(bytes, text + 1, text[0]);
    bytes[text[0]] = '\0';
    CFStringRef string =
        CFStringCreateWithCString(kCFAllocatorDefault, bytes, kCFStringEncodingMacRoman);
    std::string utf8 = utf8Of(string);
    if (string)
        CFRelease(string);
    return utf8;
}

}  // namespace plat
