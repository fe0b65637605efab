// Reading the keys and clicks waiting on the terminal: the bytes are read here, into a buffer
// that is wiped at once, and decoded by the front-end's KeyDecoder.
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/key_decoder.h"
#include "terminal/screen_io.h"

namespace plat::terminal {

std::vector<Key> readKeys(int fd, KeyDecoder& decoder) {
    char bytes[4096];
    ssize_t got;
    do {
        got = ::read(fd, bytes, sizeof bytes);
    } while (got < 0 && errno == EINTR);
    std::vector<Key> keys;
    if (got > 0)
        keys = decoder.feed(std::string_view(bytes, std::size_t(got)));
    explicit_bzero(bytes, sizeof bytes);
    return keys;
}

}  // namespace plat::terminal
