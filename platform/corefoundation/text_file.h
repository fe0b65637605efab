// Reading the bundle's text files and reporting what is wrong with them on standard error.
#pragma once

#include <string>

namespace plat {

// The whole content of the file at path; throws std::runtime_error with the reason when it
// cannot be read.
std::string readTextFile(const std::string& path);

// Writes "zantrel-unlock: <file>:<line>: <problem>" to standard error (no line when it is 0).
void reportFileProblem(const std::string& file, int line, const std::string& problem);

}  // namespace plat
