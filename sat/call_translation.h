// The one place the Mac user-client calling convention meets the drive service: a method call
// (selector, form, counts, buffers) is checked against its selector's shape (ata/call_shapes.h)
// and carried out as the named DriveService operation it stands for.
#pragma once

#include "bridge_driver.h"
#include "sat/drive_service.h"

namespace plat::sat {

// Carries out `call` on the session: a call of any other shape than its selector's (and any
// unknown selector) gives kIOReturnBadArgument and reaches nothing. On success the output
// count is what was delivered (the status record's 12 bytes, else 0); a failed call delivers 0.
kern_return_t translateCall(DriveService& service, SessionId session, const MethodCall& call);

}  // namespace plat::sat
