// The one place the Mac user-client calling convention meets the drive service: a method call
// (selector, form, counts, buffers) is checked against its selector's shape (ata/call_shapes.h)
// and carried out as the named DriveService operation it stands for.
#pragma once

#include <cstddef>

#include "bridge_driver.h"
#include "sat/drive_service.h"

namespace plat::sat {

// The session's drive left unnamed: describe drive then has no drive to read.
inline constexpr std::size_t kUnnamedDrive = std::size_t(-1);

// Carries out `call` on the session, which is open on drive `drive` (its index in the service's
// list): a call of any other shape than its selector's (and any unknown selector) gives
// kIOReturnBadArgument and reaches nothing. Describe drive reads `drive` alone, without the
// session (kIOReturnUnsupported when it is kUnnamedDrive). On success the output count is what
// was delivered (the status record's 12 bytes, the drive record's 80, else 0); a failed call
// delivers 0.
kern_return_t translateCall(DriveService& service, SessionId session, const MethodCall& call,
                            std::size_t drive = kUnnamedDrive);

}  // namespace plat::sat
