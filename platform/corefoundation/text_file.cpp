#include "corefoundation/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace plat {

bool readTextFile(const std::string& path, std::string& text, std::string& error) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) {
        error = "is a folder, not a file";
        return false;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::string content;
    char chunk[8192];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) content.append(chunk, got);
    bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        error = "read error";
        return false;
    }
    text = std::move(content);
    return true;
}

void reportFileProblem(const std::string& file, int line, const std::string& problem) {
    if (line > 0)
        std::fprintf(stderr, "zantrel-unlock: %s:%d: %s\n", file.c_str(), line, problem.c_str());
    else
        std::fprintf(stderr, "zantrel-unlock: %s: %s\n", file.c_str(), problem.c_str());
}

}  // namespace plat
