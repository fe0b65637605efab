// Converting the screen's texts for a terminal that does not speak UTF-8.
#include "terminal/charset.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <utility>

#include "corefoundation/utf8.h"

namespace plat::terminal {

namespace {

// The screen's marks and what stands in for each where the locale is not UTF-8.
constexpr std::pair<std::string_view, std::string_view> kStandIns[] = {
    {"…", "..."}, {"•", "*"}, {"←", "<-"}, {"→", "->"}, {"↑", "^"}, {"↓", "v"}, {"·", "|"},
    {"─", "-"},   {"│", "|"}, {"┌", "+"},  {"┐", "+"},  {"└", "+"}, {"┘", "+"}, {"═", "-"},
    {"║", "|"},   {"╔", "+"}, {"╗", "+"},  {"╚", "+"},  {"╝", "+"}, {"█", "#"}, {"░", "."},
};

std::string withStandIns(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        bool replaced = false;
        for (const auto& [mark, standIn] : kStandIns)
            if (utf8.substr(at, mark.size()) == mark) {
                out += standIn;
                at += mark.size();
                replaced = true;
                break;
            }
        if (!replaced)
            out += utf8[at++];
    }
    return out;
}

// in converted by cd; each stretch that cannot be converted (a character, or a byte that is
// none) becomes '?', its length found by step.
template <typename Step>
std::string convert(iconv_t cd, std::string_view in, Step step) {
    std::string out;
    std::size_t at = 0;
    while (at < in.size()) {
        char buffer[512];
        char* from = const_cast<char*>(in.data() + at);
        std::size_t fromLeft = in.size() - at;
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        std::size_t done = iconv(cd, &from, &fromLeft, &to, &toLeft);
        out.append(buffer, std::size_t(to - buffer));
        at = in.size() - fromLeft;
        if (done == std::size_t(-1) && errno != E2BIG) {
            out += '?';
            at += step(in, at);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

}  // namespace

bool isUtf8Charset(std::string_view charset) {
    std::string name;
    for (char c : charset)
        if (c != '-' && c != '_')
            name += char(std::tolower(static_cast<unsigned char>(c)));
    return name == "utf8";
}

std::string inCharset(std::string_view utf8, const std::string& charset) {
    std::string text = withStandIns(utf8);
    auto oneCharacter = [](std::string_view in, std::size_t at) {
        std::size_t next = at;
        decodeUtf8(in, next);
        return next - at;
    };
    iconv_t cd = iconv_open((charset + "//TRANSLIT").c_str(), "UTF-8");
    if (cd == iconv_t(-1)) {
        std::string out;
        for (std::size_t at = 0; at < text.size(); at += oneCharacter(text, at))
            out += static_cast<unsigned char>(text[at]) < 0x80 ? text[at] : '?';
        return out;
    }
    std::string out = convert(cd, text, oneCharacter);
    iconv_close(cd);
    return out;
}

std::string showableText(std::string_view utf8, const std::string& charset) {
    std::string bytes = inCharset(utf8, charset);
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == iconv_t(-1))
        return bytes;  // ASCII, which is UTF-8 as it is
    std::string out = convert(cd, bytes, [](std::string_view, std::size_t) { return 1; });
    iconv_close(cd);
    return out;
}

}  // namespace plat::terminal
