// Working buffers for text that may hold a password. A WipedString keeps short text inside
// the string object itself, where its allocator never sees it; these buffers are placed on the
// heap from the start, so that the wiping allocator clears every byte they ever held when they
// grow or are released. Copy them only into other such buffers.
#pragma once

#include <algorithm>
#include <cstddef>

#include "secure_text.h"

namespace plat {

// An empty buffer with room for at least capacity characters, on the heap.
inline WipedString wipedBuffer(std::size_t capacity) {
    WipedString buffer;
    buffer.reserve(std::max<std::size_t>(capacity, 32));
    return buffer;
}

// Clears text and every byte of its current storage.
inline void wipe(WipedString& text) {
    explicit_bzero(text.data(), text.capacity());
    text.clear();
}

}  // namespace plat
