#include "corefoundation/mac_roman.h"

#include <iconv.h>

#include <initializer_list>
#include <utility>

#include "corefoundation/wiped_buffer.h"

namespace plat {

namespace {

// The C library's "MACINTOSH" charset differs from the platform's own table in two places:
// it reads 0xC6 as U+0394 (not U+2206) and 0xF0 as the private U+E01E (not U+F8FF). These
// pairs, written as UTF-8, translate between the two.
constexpr std::string_view kIncrementSign = "\xE2\x88\x86";  // U+2206, 0xC6
constexpr std::string_view kGreekDelta = "\xCE\x94";         // U+0394, the library's 0xC6
constexpr std::string_view kAppleLogo = "\xEF\xA3\xBF";      // U+F8FF, 0xF0
constexpr std::string_view kLibraryF0 = "\xEE\x80\x9E";      // U+E01E, the library's 0xF0

using Replacements = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// A copy of text with every first of a pair replaced by its second.
WipedString replaced(std::string_view text, Replacements pairs) {
    WipedString result = wipedBuffer(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const auto& [from, to] : pairs) {
            if (text.substr(i, from.size()) == from) {
                result.append(to.data(), to.size());
                i += from.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            result.push_back(text[i++]);
    }
    return result;
}

// Converts all of input into output, whose size must leave room for the whole result; output
// is cut to the result, or wiped when any character could not be converted exactly.
bool convert(const char* to, const char* from, WipedString& input, WipedString& output) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        wipe(output);
        return false;
    }
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    std::size_t approximations = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (approximations != 0 || inLeft != 0) {  // (size_t)-1 on an error, else approximations
        wipe(output);
        return false;
    }
    output.resize(output.size() - outLeft);
    return true;
}

}  // namespace

bool macRomanFromUtf8(std::string_view utf8, WipedString& out) {
    wipe(out);
    if (utf8.find(kLibraryF0) != std::string_view::npos)
        return false;  // not Mac OS Roman
    WipedString input = replaced(utf8, {{kIncrementSign, kGreekDelta}, {kAppleLogo, kLibraryF0}});
    out.reserve(input.size() + 32);
    out.resize(input.size());  // never more than one byte per character
    return convert("MACINTOSH", "UTF-8", input, out);
}

bool utf8FromMacRoman(std::string_view macRoman, WipedString& out) {
    wipe(out);
    WipedString input = wipedBuffer(macRoman.size());
    input.append(macRoman.data(), macRoman.size());
    WipedString library = wipedBuffer(macRoman.size() * 3);
    library.resize(macRoman.size() * 3);  // every Mac OS Roman character is in the BMP
    if (!convert("UTF-8", "MACINTOSH", input, library))
        return false;
    out = replaced(library, {{kGreekDelta, kIncrementSign}, {kLibraryF0, kAppleLogo}});
    return true;
}

}  // namespace plat
