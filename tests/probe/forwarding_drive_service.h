// A drive service that hands everything to another, for the test helpers that do something of
// their own before an unlock (override unlock and unlockAndMount, then call these).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "sat/drive_service.h"

namespace zt::test {

class ForwardingDriveService : public plat::sat::DriveService {
  public:
    explicit ForwardingDriveService(std::shared_ptr<plat::sat::DriveService> inner)
        : inner_(std::move(inner)) {}
    std::vector<plat::sat::DriveInfo> drives() const override { return inner_->drives(); }
    kern_return_t open(std::size_t drive, std::uint32_t type,
                       plat::sat::SessionId* session) override {
        return inner_->open(drive, type, session);
    }
    void close(plat::sat::SessionId session) override { inner_->close(session); }
    kern_return_t test(plat::sat::SessionId session) override { return inner_->test(session); }
    kern_return_t status(plat::sat::SessionId session,
                         plat::sat::SecurityStatusRecord& out) override {
        return inner_->status(session, out);
    }
    kern_return_t unlock(plat::sat::SessionId session, const plat::sat::PasswordBlock& block,
                         plat::sat::PasswordKind kind) override {
        return inner_->unlock(session, block, kind);
    }
    kern_return_t unlockWithGivenMaster(plat::sat::SessionId session) override {
        return inner_->unlockWithGivenMaster(session);
    }
    kern_return_t unlockAndMount(plat::sat::SessionId session,
                                 const plat::sat::PasswordBlock& block) override {
        return inner_->unlockAndMount(session, block);
    }
    kern_return_t setPassword(plat::sat::SessionId session, const plat::sat::PasswordBlock& block,
                              plat::sat::SecurityLevel level) override {
        return inner_->setPassword(session, block, level);
    }
    kern_return_t disablePassword(plat::sat::SessionId session,
                                  const plat::sat::PasswordBlock& block) override {
        return inner_->disablePassword(session, block);
    }
    kern_return_t mount(plat::sat::SessionId session) override { return inner_->mount(session); }
    kern_return_t erasePrepare(plat::sat::SessionId session, const plat::sat::PasswordBlock* master,
                               std::uint32_t& eraseTimeoutMs) override {
        return inner_->erasePrepare(session, master, eraseTimeoutMs);
    }
    kern_return_t eraseUnit(plat::sat::SessionId session, plat::sat::EraseMode mode) override {
        return inner_->eraseUnit(session, mode);
    }

  private:
    std::shared_ptr<plat::sat::DriveService> inner_;
};

}  // namespace zt::test
