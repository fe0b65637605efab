// Reading the bundle's text files and reporting what is wrong with them on standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace plat {

// A text file that cannot be used: the line of its first problem (0: the file as a whole) and
// the problem in words.
class FileProblem : public std::runtime_error {
  public:
    FileProblem(int line, const std::string& problem)
        : std::runtime_error(problem), line(line), problem(problem) {}
    int line;
    std::string problem;
};

// The whole content of the file at path; throws std::runtime_error with the reason when it
// cannot be read.
std::string readTextFile(const std::string& path);

// Writes "zantrel-unlock: <file>:<line>: <problem>" to standard error (no line when it is 0).
void reportFileProblem(const std::string& file, int line, const std::string& problem);

}  // namespace plat
