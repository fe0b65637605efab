// The helper's side of the protocol (protocol.h): one client, served until its stream ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sat/drive_service.h"
#include "sat/master_password.h"

namespace plat::helper {

// Builds the drive service hello asks for: the named devices (none: discovery) and the master
// password (not present when none was given). Null refuses the hello (kIOReturnNotPermitted):
// it named a disk the helper does not serve.
using ServiceFactory = std::function<std::shared_ptr<sat::DriveService>(
    const std::vector<std::string>& devices, std::shared_ptr<const sat::MasterPassword> master)>;

// Reads requests from `in` and writes the answers to `out` until the client closes the stream,
// each request checked against the policy of its type in one dispatch table, then handed to its
// handler. Each operation on a drive runs on a thread of its own (an erase unit may take hours
// while the client closes another session); the other requests are answered in order. 0 when
// the stream ended at a frame boundary; 1 when it broke, or a frame's length was out of bounds
// or a second hello came (each answered with a refusal first), or hello was refused. Operations
// still running when it returns are left to finish on their own.
//
// Set password is answered kIOReturnNotPermitted and never reaches the service: no flow of the
// utility sets a password, and a helper that did would let whoever took over the utility's side
// put a password of their own on a person's drive.
int serveClient(int in, int out, const ServiceFactory& makeService);

}  // namespace plat::helper
