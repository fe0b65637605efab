// The pool of password storage. Built twice: as shipped, and with ZT_TESTING for the tests,
// which adds the observer of released blocks (secret_testing.h).
#include "secret_pool.h"

#include <string.h>
#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>

#include "memory_guard.h"

#ifdef ZT_TESTING
#include <atomic>

#include "secret_testing.h"
#endif

namespace plat {

namespace {

// Blocks of 32 << k bytes, k < kClasses; larger requests go to the ordinary heap, wiped too.
constexpr std::size_t kSmallest = 32;
constexpr int kClasses = 8;                // up to 4 KiB
constexpr std::size_t kChunk = 16 * 1024;  // locked pages are resident: keep them few

struct FreeBlock {
    FreeBlock* next;
};

struct SecretPool {
    std::mutex lock;
    FreeBlock* free[kClasses] = {};
    char* chunk = nullptr;
    std::size_t left = 0;
};

SecretPool& pool() {
    static SecretPool* shared = new SecretPool;  // never freed: blocks may outlive statics
    return *shared;
}

int sizeClass(std::size_t size) {
    int k = 0;
    while (k < kClasses && (kSmallest << k) < size) ++k;
    return k;
}

#ifdef ZT_TESTING
std::atomic<testing::ReleasedSecretObserver> releasedSecretObserver{nullptr};
#endif

// Test builds let a test see each block once it is wiped; the shipped build has no such hook.
inline void noteReleased([[maybe_unused]] const void* block, [[maybe_unused]] std::size_t size) {
#ifdef ZT_TESTING
    if (auto observer = releasedSecretObserver.load())
        observer(block, size);
#endif
}

}  // namespace

void* allocateSecret(std::size_t size) {
    int k = sizeClass(size);
    if (k == kClasses) {
        void* block = std::malloc(size);
        if (!block)
            throw std::bad_alloc();
        return block;
    }
    std::size_t bytes = kSmallest << k;
    SecretPool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    if (FreeBlock* block = p.free[k]) {
        p.free[k] = block->next;
        return block;
    }
    if (p.left < bytes) {
        void* chunk =
            mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (chunk == MAP_FAILED)
            throw std::bad_alloc();
        guardMemory(chunk, kChunk);
        p.chunk = static_cast<char*>(chunk);
        p.left = kChunk;  // the rest of the old chunk is given up
    }
    void* block = p.chunk;
    p.chunk += bytes;
    p.left -= bytes;
    return block;
}

void releaseSecret(void* block, std::size_t size) {
    if (block == nullptr)
        return;
    int k = sizeClass(size);
    if (k == kClasses) {
        explicit_bzero(block, size);
        noteReleased(block, size);
        std::free(block);
        return;
    }
    explicit_bzero(block, kSmallest << k);
    noteReleased(block, size);
    SecretPool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = p.free[k];
    p.free[k] = freed;
}

#ifdef ZT_TESTING
void testing::observeReleasedSecrets(ReleasedSecretObserver observer) {
    releasedSecretObserver.store(observer);
}
#endif

}  // namespace plat
