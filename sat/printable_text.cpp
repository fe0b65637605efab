#include "sat/printable_text.h"

namespace plat::sat {

std::string printableAscii(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7e)
            kept.push_back(c);
    }
    std::size_t first = kept.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    std::size_t last = kept.find_last_not_of(' ');
    return kept.substr(first, last - first + 1);
}

}  // namespace plat::sat
