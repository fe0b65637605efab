// The test hook of the pool of password memory: it exists in the test build only (the
// zt_secrets_testing objects), never in a shipped executable.
#pragma once

#include <cstddef>

namespace plat::testing {

// Called with every block of password storage given back (secure text, strings' storage,
// wiped buffers), after it has been wiped and before the pool takes it back. Null: nobody.
using ReleasedSecretObserver = void (*)(const void* block, std::size_t size);
void observeReleasedSecrets(ReleasedSecretObserver observer);

}  // namespace plat::testing
