/*
 * Reads a whole file into a string, turning each failure into std::runtime_error with a short
 * reason, and prints a problem with a file on standard error, giving the line only when it is
 * positive.
 */
#include "corefoundation/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace plat {

std::string readTextFile(const std::string& path) {
    std::error_code code;
    // A folder gets its own message; if is_directory itself fails, code absorbs the error and the
    // fopen below reports the cause.
    if (std::filesystem::is_directory(path, code))
        throw std::runtime_error("is a folder, not a file");
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        throw std::runtime_error(std::strerror(errno));
    std::string content;
    char chunk[8192];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) content.append(chunk, got);
    // The error flag is read before fclose frees the stream, and the stream is closed on both
    // paths.
    bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
        throw std::runtime_error("read error");
    return content;
}

void reportFileProblem(const std::string& file, int line, const std::string& problem) {
    if (line > 0)
        std::fprintf(stderr, "zantrel-unlock: %s:%d: %s\n", file.c_str(), line, problem.c_str());
    else
        std::fprintf(stderr, "zantrel-unlock: %s: %s\n", file.c_str(), problem.c_str());
}

}  // namespace plat
