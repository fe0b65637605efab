/*
 * Keeps four parameter texts and puts them in place of the markers ^0 to ^3: substituteParamTexts
 * replaces every marker in one pass, while withParam puts a given value in place of only the first
 * marker of one index.
 */
#include "param_text.h"

#include <array>

namespace plat {

namespace {
std::array<std::string, 4>& paramTexts() {
    static std::array<std::string, 4> texts;
    return texts;
}
}  // namespace

void setParamText(int index, const std::string& text) {
    if (index >= 0 && index < 4)
        paramTexts()[index] = text;
}

std::string substituteParamTexts(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Inserted texts are not scanned again, so a stored "^1" stays as written.
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
            out += paramTexts()[text[i + 1] - '0'];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string withParam(std::string text, int index, const std::string& value) {
    const char marker[] = {'^', char('0' + index), '\0'};
    if (std::size_t at = text.find(marker); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

}  // namespace plat
