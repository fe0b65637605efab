// Mac OS Roman to UTF-8 through the C library's converter.
#include "toolbox/mac_roman.h"

#include <iconv.h>

namespace plat {

std::string macRomanToUtf8(const unsigned char* bytes, std::size_t length) {
    if (length == 0)
        return {};
    iconv_t converter = iconv_open("UTF-8", "MACINTOSH");
    if (converter == iconv_t(-1))
        return std::string(reinterpret_cast<const char*>(bytes), length);
    std::string out(length * 4, '\0');  // a Mac OS Roman byte takes at most 3 bytes in UTF-8
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = length;
    char* at = out.data();
    std::size_t outLeft = out.size();
    iconv(converter, &in, &inLeft, &at, &outLeft);
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

std::string pascalStringToUtf8(ConstStr255Param text) {
    if (!text)
        return {};
    return macRomanToUtf8(text + 1, text[0]);
}

}  // namespace plat
