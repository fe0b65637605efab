// The status codes every call across the bridge contract answers with: Mach's and IOKit's, as
// far as the drivers use them. The drivers' own codes are in bridge_errors.h.
#pragma once

typedef int kern_return_t;

constexpr kern_return_t KERN_SUCCESS = 0;
constexpr kern_return_t kIOReturnSuccess = 0;
constexpr kern_return_t kIOReturnError = kern_return_t(0xE00002BC);
constexpr kern_return_t kIOReturnNoMemory = kern_return_t(0xE00002BD);
constexpr kern_return_t kIOReturnNoResources = kern_return_t(0xE00002BE);
constexpr kern_return_t kIOReturnBadArgument = kern_return_t(0xE00002C2);
constexpr kern_return_t kIOReturnNoDevice = kern_return_t(0xE00002C0);
constexpr kern_return_t kIOReturnNotPrivileged = kern_return_t(0xE00002C1);
constexpr kern_return_t kIOReturnUnsupported = kern_return_t(0xE00002C7);
constexpr kern_return_t kIOReturnBusy = kern_return_t(0xE00002D5);
constexpr kern_return_t kIOReturnNotOpen = kern_return_t(0xE00002CD);
constexpr kern_return_t kIOReturnNotPermitted = kern_return_t(0xE00002E2);
constexpr kern_return_t kIOReturnNotReady = kern_return_t(0xE00002D8);
constexpr kern_return_t kIOReturnTimeout = kern_return_t(0xE00002D6);
constexpr kern_return_t kIOReturnNotResponding = kern_return_t(0xE00002ED);
constexpr kern_return_t kIOReturnIOError = kern_return_t(0xE00002CA);
constexpr kern_return_t kIOReturnInvalid = kern_return_t(0xE0000001);
