// UTF-8 to Mac OS Roman through the C library's iconv ("MACINTOSH" is its name there).
#include "machine/mac_roman.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace plat {

std::optional<std::string> utf8ToMacRoman(std::string_view utf8) {
    iconv_t converter = iconv_open("MACINTOSH", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::vector<char> in(utf8.begin(), utf8.end());
    // Mac OS Roman has one byte per character, so the output is never longer than the input.
    std::vector<char> out(in.size() + 1);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    std::size_t converted = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    if (converted == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    // iconv counts characters it could only approximate; a password must convert exactly.
    if (converted != 0)
        return std::nullopt;
    return std::string(out.data(), static_cast<std::size_t>(outPtr - out.data()));
}

}  // namespace plat
