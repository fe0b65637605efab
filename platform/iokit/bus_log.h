// The bus log: one line per IOKit event that reaches a bridge device, appended to the machine's
// commandLog, when it names one, and flushed line by line; test builds can also keep it in
// memory (platform/testing.h). bus_log.cpp is built twice, as shipped and with ZT_TESTING.
//
//   open <name>                                   IOServiceOpen succeeded
//   cmd <name> <selector> in=<hex|-> out=<capacity> -> 0x<result, 8 hex digits>
//   close <name>                                  IOServiceClose succeeded
//   release <name>                                IOObjectRelease of a service
//   release iterator                              IOObjectRelease of an iterator
//
// The input is the hex of a structure, or of the scalars' bytes (each a 4-byte int in the host's
// order), or '-' for none. Hex digits are lower case. Not locked: the registry calls it under its
// own lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "IOKit.h"

namespace plat {

class BusLog {
  public:
    BusLog() = default;
    BusLog(const BusLog&) = delete;
    BusLog& operator=(const BusLog&) = delete;
    ~BusLog() { closeFile(); }

    // Forgets the lines so far and, with a non-empty path, appends from now on to that file.
    void restart(const std::string& path);
    // Adds one line (without its newline).
    void append(const std::string& line);
    const std::string& text() const { return text_; }
    // Whether lines go anywhere: to the command log file, or to memory for a test.
    bool writing() const;

    // "cmd <name> <selector> in=<input> out=<capacity> -> 0x<result>"; input is the hex of
    // the structure input or "-". Built in one buffer, so that no temporary keeps the input.
    static std::string commandLine(const std::string& name, int selector, const std::string& input,
                                   std::uint32_t capacity, kern_return_t result);
    static std::string hex(const void* bytes, std::size_t size);

  private:
    void closeFile();

    std::string text_;
    std::FILE* file_ = nullptr;
};

}  // namespace plat
