/*
 * Defines the shared state record and the erase worker's finished flag.
 */
#include "app/GlobalState.h"

GlobalState global;
std::atomic<std::uint8_t> gDone{0};
