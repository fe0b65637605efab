// Text that may hold a password: every buffer it ever used is wiped before it is given back,
// including the inline buffer of short strings and the old buffer when it grows.
#pragma once

#include <string.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "secret_pool.h"

namespace plat {

// The allocator of every string that may hold a password (SecureText, wiped buffers, the
// storage of CFStrings): blocks come from the secret pool, which wipes them when they return.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocateSecret(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { releaseSecret(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const {
        return true;
    }
};

using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

class SecureText {
  public:
    SecureText() { text_.reserve(kHeapCapacity); }
    explicit SecureText(std::string_view text) : SecureText() { append(text); }
    SecureText(const SecureText& other) : SecureText() { append(other.view()); }
    SecureText& operator=(const SecureText& other) {
        if (this != &other) {
            wipe();
            append(other.view());
        }
        return *this;
    }
    ~SecureText() { wipe(); }

    std::string_view view() const { return std::string_view(text_.data(), text_.size()); }
    const char* c_str() const { return text_.c_str(); }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    void assign(std::string_view text) {
        wipe();
        text_.assign(text.data(), text.size());
    }
    void append(std::string_view text) { text_.append(text.data(), text.size()); }
    // Removes the last UTF-8 character, if any.
    void popCharacter() {
        std::size_t n = text_.size();
        while (n > 0) {
            --n;
            if ((static_cast<unsigned char>(text_[n]) & 0xC0) != 0x80)
                break;
        }
        explicit_bzero(text_.data() + n, text_.size() - n);
        text_.resize(n);
    }
    void clear() { wipe(); }

  private:
    // Reserved from the start, so that no text ever sits in the string's inline buffer,
    // which the allocator never sees and so never wipes.
    static constexpr std::size_t kHeapCapacity = 64;

    void wipe() {
        explicit_bzero(text_.data(), text_.capacity());
        text_.clear();
    }
    WipedString text_;
};

}  // namespace plat
