// After an unlock attempt, right or wrong, no copy of the typed password is left anywhere in
// the process's writable memory: not as UTF-8, UTF-16, UTF-32 nor Mac OS Roman.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine.h"
#include "scripted_run.h"

int ZantrelMain();  // the utility's main, built into this test under another name

namespace {

// A region of our own for the needles, so that the scan can leave it out.
struct NeedleStore {
    char* base = nullptr;
    std::size_t size = 1 << 16;
    std::size_t used = 0;
    NeedleStore() {
        base = static_cast<char*>(
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~NeedleStore() {
        explicit_bzero(base, size);
        munmap(base, size);
    }
    // Moves the bytes in here, wiping where they were.
    std::pair<const char*, std::size_t> add(std::vector<unsigned char> bytes) {
        char* at = base + used;
        std::memcpy(at, bytes.data(), bytes.size());
        used += bytes.size();
        explicit_bzero(bytes.data(), bytes.size());
        return {at, bytes.size()};
    }
};

// The password, made at run time so that no constant holds it: "Grüße-Tr0ub4dor&3x" where the
// letters come from shifted codes. Code points below 256.
std::vector<char32_t> password() {
    const int shifted[] = {72, 115, 0xFD, 0xE0, 102, 46, 85, 115, 49, 118, 99, 53, 101, 112, 115, 39, 52, 121};
    std::vector<char32_t> codes;
    for (int c : shifted) codes.push_back(char32_t(c - 1));
    return codes;
}

std::vector<unsigned char> utf8(const std::vector<char32_t>& codes) {
    std::vector<unsigned char> out;
    for (char32_t c : codes) {
        if (c < 0x80) {
            out.push_back(static_cast<unsigned char>(c));
        } else {
            out.push_back(static_cast<unsigned char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::vector<unsigned char> wide(const std::vector<char32_t>& codes, int width) {
    std::vector<unsigned char> out;
    for (char32_t c : codes)
        for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(c >> (8 * i)));
    return out;
}

std::vector<unsigned char> macRoman(const std::vector<char32_t>& codes) {
    std::vector<unsigned char> out;
    for (char32_t c : codes)  // the two non-ASCII letters used: ü 0x9F, ß 0xA7
        out.push_back(c == 0xFC ? 0x9F : c == 0xDF ? 0xA7 : static_cast<unsigned char>(c));
    return out;
}

// Every place in writable memory (outside the needle store) where one of the needles occurs.
std::vector<std::string> findCopies(const NeedleStore& store,
                                    const std::vector<std::pair<const char*, std::size_t>>& needles) {
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
        if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos)
            continue;
        std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (start == std::uintptr_t(store.base)) continue;
        for (auto [needle, length] : needles) {
            const char* from = reinterpret_cast<const char*>(start);
            std::size_t left = end - start;
            while (const void* hit = memmem(from, left, needle, length)) {
                found.push_back(std::to_string(length) + "-byte form in " + line + " at 0x" +
                                std::to_string(std::uintptr_t(hit) - start));
                std::size_t skip = static_cast<const char*>(hit) - from + 1;
                from += skip;
                left -= skip;
            }
        }
    }
    return found;
}

struct AttemptCase {
    const char* name;
    const char* machine;  // the drive: locked with another password, or without one
    int status;           // how the run ends
};

void PrintTo(const AttemptCase& c, std::ostream* os) { *os << c.name; }

class PasswordMemory : public testing::TestWithParam<AttemptCase> {};

TEST_P(PasswordMemory, NoCopyIsLeftAfterTheAttempt) {
    setenv("ZANTREL_BUNDLE", ZT_BUILD_DIR "/zantrel-unlock.resources", 1);
    plat::installMachine(plat::parseMachine(GetParam().machine, "memory-test"));
    NeedleStore store;
    std::vector<char32_t> codes = password();
    std::vector<unsigned char> typed = utf8(codes);
    std::vector<std::pair<const char*, std::size_t>> needles = {
        store.add(typed), store.add(wide(codes, 2)), store.add(wide(codes, 4)),
        store.add(macRoman(codes))};
    explicit_bzero(codes.data(), codes.size() * sizeof(char32_t));

    {
        std::string script;
        script.reserve(256);  // no reallocation leaves a copy behind
        script += "text 128 \"";
        script.append(typed.begin(), typed.end());
        script += "\"\ncommand \"ok  \"\nalert 1\n";
        explicit_bzero(typed.data(), typed.size());
        zt::test::ScriptedRun run(script);
        explicit_bzero(script.data(), script.capacity());
        int status = 0;
        try {
            status = ZantrelMain();
        } catch (const zt::test::RunEnded& ended) {
            status = ended.status;
        }
        EXPECT_EQ(status, GetParam().status);
    }
    std::vector<std::string> copies = findCopies(store, needles);
    std::string where;
    for (const std::string& copy : copies) where += "\n  " + copy;
    EXPECT_TRUE(copies.empty()) << "copies of the password:" << where;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordMemory,
    testing::Values(
        AttemptCase{"Wrong", R"({"bridges":[{"password":"other","security":"locked"}]})", 120},
        AttemptCase{"Right", R"({"bridges":[{"security":"disabled"}]})", 0}),
    [](const testing::TestParamInfo<AttemptCase>& info) { return info.param.name; });

}  // namespace
