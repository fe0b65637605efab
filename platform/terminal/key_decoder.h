// Decoding the bytes a terminal sends into keys and clicks: UTF-8 characters, the control keys,
// the escape sequences of xterm-like terminals (cursor keys in both modes, Shift-Tab, F10,
// focus reports, mouse reports in SGR and X10 form) and bracketed pastes. The bytes are read by
// the front-end itself, never by ncurses, so that no copy of what is typed stays in a library's
// buffers.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "terminal/keys.h"

namespace plat::terminal {

// Decodes the terminal's input as it is read, a piece at a time: a sequence or character cut
// off at the end of a piece is kept until the next one completes it, and a paste goes on
// across pieces until its end marker.
class KeyDecoder {
  public:
    // utf8: the terminal sends UTF-8; otherwise a byte of 0x80 and above is a character of the
    // locale's (single-byte) character set.
    explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}
    ~KeyDecoder() { forget(); }
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // The keys that the bytes complete, in order. Sequences the utility has no use for, and
    // bytes that are not UTF-8, give nothing. Inside a paste, characters come as Pasted keys
    // and control characters (line breaks included) give nothing.
    std::vector<Key> feed(std::string_view bytes);
    // Whether the end of what was fed is the start of a sequence or character still waiting
    // for the rest.
    bool waiting() const { return pendingLength_ > 0; }
    // The rest did not come: a lone Escape byte is the Escape key, anything else kept is
    // dropped.
    std::vector<Key> flush();
    // Whether a paste has begun and not yet ended.
    bool pasting() const { return pasting_; }

  private:
    void forget();

    char pending_[64] = {};
    std::size_t pendingLength_ = 0;
    bool pasting_ = false;
    bool utf8_ = true;
};

// The keys in bytes read at once, in order; a sequence cut off at the end is complete as far
// as it goes (a lone Escape byte is the Escape key, anything else gives nothing).
std::vector<Key> decodeKeys(std::string_view bytes);

}  // namespace plat::terminal
