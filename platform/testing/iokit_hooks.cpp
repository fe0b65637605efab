// The IOKit stand-in's hooks for tests (test builds only, like everything in this folder).
#include "iokit/io_registry.h"
#include "testing.h"

namespace plat::testing {

// Service references and iterators handed to the client and not released (connections are
// counted apart).
std::size_t outstandingObjects() {
    return IoRegistry::shared().outstandingObjects();
}
// Connections opened and not closed.
std::size_t openConnections() {
    return IoRegistry::shared().openConnections();
}
// The bus log since the machine was installed.
const std::string& busLog() {
    return IoRegistry::shared().busLog();
}

}  // namespace plat::testing
