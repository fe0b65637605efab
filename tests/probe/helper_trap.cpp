// Built into zt-helper-trap only, the helper compiled again for tests (helper/main.cpp with
// ZT_TESTING): its drive service makes a system call the helper's filter forbids (ptrace) when
// an unlock comes, so that a test sees what the utility does when the filter stops the helper.
#include <sys/ptrace.h>

#include <memory>

#include "ata/call_shapes.h"
#include "sat/drive_service.h"

namespace {

class ForbiddenCallInTheUnlock : public plat::sat::DriveService {
  public:
    explicit ForbiddenCallInTheUnlock(std::shared_ptr<plat::sat::DriveService> inner)
        : inner_(std::move(inner)) {}
    std::vector<plat::sat::DriveInfo> drives() const override { return inner_->drives(); }
    kern_return_t open(std::size_t drive, std::uint32_t type,
                       plat::sat::SessionId* session) override {
        return inner_->open(drive, type, session);
    }
    void close(plat::sat::SessionId session) override { inner_->close(session); }
    kern_return_t call(plat::sat::SessionId session, const plat::MethodCall& call) override {
        if (call.selector == kZTCmdUnlock || call.selector == kZTCmdUnlockAndMount)
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        return inner_->call(session, call);
    }

  private:
    std::shared_ptr<plat::sat::DriveService> inner_;
};

}  // namespace

std::shared_ptr<plat::sat::DriveService> withTestHook(
    std::shared_ptr<plat::sat::DriveService> service) {
    if (!service)
        return service;
    return std::make_shared<ForbiddenCallInTheUnlock>(std::move(service));
}
