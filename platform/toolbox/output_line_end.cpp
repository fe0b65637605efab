// The line break at the end of standard output on a terminal: glibc's stream keeps what it has
// not written yet in its buffer, whose last byte tells whether the text ends with a line break.
#include "toolbox/output_line_end.h"

#include <stdio_ext.h>
#include <unistd.h>

namespace plat {

void endOutputLine(std::FILE* out) {
    if (isatty(fileno(out)) && __fpending(out) > 0 && out->_IO_write_ptr[-1] != '\n')
        std::fputc('\n', out);
    std::fflush(out);
}

}  // namespace plat
