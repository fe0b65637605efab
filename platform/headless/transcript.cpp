// The transcript writer and its quoting.
#include "headless/transcript.h"

namespace plat::headless {

void Transcript::write(std::string_view line) {
    // With no file, or after close, lines are dropped without error.
    if (!out_)
        return;
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    // Flushing each line keeps the file complete up to the last thing written, even when the run
    // ends without returning.
    std::fflush(out_);
}

void Transcript::close() {
    if (!out_)
        return;
    if (owned_)
        std::fclose(out_);
    else
        std::fflush(out_);
    out_ = nullptr;
}

std::string Transcript::quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        // The same escapes as the script's texts, so a"b is written as "a\"b".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace plat::headless
