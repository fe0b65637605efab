// Storage for text that may hold a password: taken from pages that are locked against swapping
// and left out of core dumps where the system allows (see guardMemory), reused in size classes.
// Every block is wiped before the pool takes it back.
#pragma once

#include <cstddef>

namespace plat {

void* allocateSecret(std::size_t size);
void releaseSecret(void* block, std::size_t size);

}  // namespace plat
