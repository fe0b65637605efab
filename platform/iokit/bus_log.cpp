// The bus log's memory copy and file.
#include "iokit/bus_log.h"

#include <cerrno>
#include <cstring>

#ifdef ZT_TESTING
#include "testing.h"
#endif

namespace plat {

#ifdef ZT_TESTING
namespace {
// Set only through testing::keepBusLogInMemory. In shipped builds a constant false stands here, so
// text_ stays empty.
bool keptInMemory = false;
}  // namespace

void testing::keepBusLogInMemory(bool keep) {
    keptInMemory = keep;
}
#else
constexpr bool keptInMemory = false;
#endif

bool BusLog::writing() const {
    return keptInMemory || file_ != nullptr;
}

void BusLog::restart(const std::string& path) {
    closeFile();
    // The memory copy is cleared even for an empty path, so each restart begins a fresh log.
    text_.clear();
    if (path.empty())
        return;
    // Opened for appending, so successive runs add to one file. On failure, file_ stays null and
    // writing() is false unless lines are kept in memory.
    file_ = std::fopen(path.c_str(), "a");
    if (!file_) {
        std::fprintf(stderr, "zantrel-unlock: cannot append the bus log to %s: %s\n", path.c_str(),
                     std::strerror(errno));
    }
}

void BusLog::append(const std::string& line) {
    if (keptInMemory) {
        text_ += line;
        text_ += '\n';
    }
    if (file_) {
        std::fputs(line.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }
}

std::string BusLog::commandLine(const std::string& name, int selector, const std::string& input,
                                std::uint32_t capacity, kern_return_t result) {
    char code[16];
    // The result is cast to unsigned and padded to 8 lower-case hex digits: 0 prints as
    // 0x00000000.
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(result));
    std::string selectorText = std::to_string(selector);
    std::string capacityText = std::to_string(capacity);
    std::string line;
    line.reserve(64 + name.size() + input.size());
    line.append("cmd ").append(name).append(" ").append(selectorText).append(" in=");
    line.append(input).append(" out=").append(capacityText).append(" -> ").append(code);
    return line;
}

std::string BusLog::hex(const void* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first: the byte 0xa5 gives "a5", and size bytes give 2*size characters.
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0x0f];
    }
    return out;
}

void BusLog::closeFile() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

}  // namespace plat
