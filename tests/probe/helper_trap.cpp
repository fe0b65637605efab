// Built into zt-helper-trap only, the helper compiled again for tests (helper/main.cpp with
// ZT_TESTING): its drive service makes a system call the helper's filter forbids (ptrace) when
// an unlock comes, so that a test sees what the utility does when the filter stops the helper.
#include <sys/ptrace.h>

#include <memory>

#include "forwarding_drive_service.h"

namespace {

class ForbiddenCallInTheUnlock : public zt::test::ForwardingDriveService {
  public:
    using ForwardingDriveService::ForwardingDriveService;
    kern_return_t unlock(plat::sat::SessionId session, const plat::sat::PasswordBlock& block,
                         plat::sat::PasswordKind kind) override {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        return ForwardingDriveService::unlock(session, block, kind);
    }
    kern_return_t unlockAndMount(plat::sat::SessionId session,
                                 const plat::sat::PasswordBlock& block) override {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        return ForwardingDriveService::unlockAndMount(session, block);
    }
};

}  // namespace

std::shared_ptr<plat::sat::DriveService> withTestHook(
    std::shared_ptr<plat::sat::DriveService> service) {
    if (!service)
        return service;
    return std::make_shared<ForbiddenCallInTheUnlock>(std::move(service));
}
