/*
 * Zeroes the shared state, then prepares the completion notification request.
 */
#include "app/InitGlobals.h"

#include <cstring>

#include "app/GlobalState.h"
#include "flows/CompletionNotice.h"

void InitGlobals() {
    std::memset(&global, 0, sizeof(global));
    doPrepareNotificationStructure();
}
