#include "corefoundation/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace plat {

bool readTextFile(const std::string& path, std::string& text, std::string& error) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) {
        error = "is a folder, not a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        error = "read error";
        return false;
    }
    text = content.str();
    return true;
}

void reportFileProblem(const std::string& file, int line, const std::string& problem) {
    if (line > 0)
        std::fprintf(stderr, "zantrel-unlock: %s:%d: %s\n", file.c_str(), line, problem.c_str());
    else
        std::fprintf(stderr, "zantrel-unlock: %s: %s\n", file.c_str(), problem.c_str());
}

}  // namespace plat
