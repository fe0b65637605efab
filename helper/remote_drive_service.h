// The client's side of the protocol (protocol.h): a DriveService whose drives are served by the
// helper at the other end of a stream socket, so that the SAT driver's adapter publishes them
// unchanged. A helper that goes away, breaks the protocol or does not answer in time makes the
// operation fail with kIOReturnNotResponding (and every later one too), never pass for done. A
// helper that ended is reaped; one that its system call filter stopped (SIGSYS) is named in one
// line on standard error.
//
// The helper's mount (mount, and unlock and mount after the unlock) does nothing on the disk: once
// it answers success, udisks2 is asked here, as the person running the utility, to read the
// partition table again and to mount the file systems, and a failure there gives
// kZTReturnNotMounted, as the driver in the utility's own process would answer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sat/drive_service.h"
#include "sat/master_password.h"

namespace plat::helper {

struct RemoteTimeouts {
    // hello and the drive list: the helper may wait for a person to authenticate first.
    std::chrono::milliseconds start{std::chrono::minutes(10)};
    // open, close and every call but erase unit (a command with a password, IDENTIFY: well
    // under this).
    std::chrono::milliseconds ordinary{std::chrono::minutes(2)};
    // erase unit: the erase timeout the helper gave in its answer to erase prepare (the driver
    // ends the command itself when that runs out), and this margin for what follows the
    // command (reading the drive's state after a refusal, a few ordinary commands).
    std::chrono::milliseconds eraseMargin{std::chrono::minutes(2)};
};

// Mounts the file systems of a disk the helper has unlocked, as the person running the utility
// (the partition table read again by udisks2 first): 0, or kZTReturnNotMounted. The default is
// sat::mountFileSystemsAsSelf.
using MountFileSystems = std::function<kern_return_t(const std::string& devnode)>;

class RemoteDriveService;

// Says hello on `fd` (a connected stream socket, owned from now on) with the devices to serve
// (none: discovery) and the master password (null: none), and reads the drive list. Null with
// `code` set when the helper refused or did not answer; `helper` is the helper's process, or 0,
// reaped when the service goes. `mount` (null: the real one) follows every mount and unlock
// and mount the helper answered with success.
std::shared_ptr<RemoteDriveService> connectHelper(int fd, pid_t helper,
                                                  const std::vector<std::string>& devices,
                                                  const sat::MasterPassword* master,
                                                  kern_return_t* code, RemoteTimeouts timeouts = {},
                                                  MountFileSystems mount = nullptr);

class RemoteDriveService : public sat::DriveService {
  public:
    RemoteDriveService(int fd, pid_t helper, RemoteTimeouts timeouts,
                       MountFileSystems mount = nullptr);
    ~RemoteDriveService() override;
    RemoteDriveService(const RemoteDriveService&) = delete;
    RemoteDriveService& operator=(const RemoteDriveService&) = delete;

    std::vector<sat::DriveInfo> drives() const override;
    kern_return_t open(std::size_t drive, std::uint32_t type, sat::SessionId* session) override;
    void close(sat::SessionId session) override;
    kern_return_t describe(std::size_t drive, DriveDescription& description) override;
    kern_return_t test(sat::SessionId session) override;
    kern_return_t status(sat::SessionId session, sat::SecurityStatusRecord& status) override;
    kern_return_t unlock(sat::SessionId session, const sat::PasswordBlock& block,
                         sat::PasswordKind kind) override;
    kern_return_t unlockWithGivenMaster(sat::SessionId session) override;
    kern_return_t unlockAndMount(sat::SessionId session, const sat::PasswordBlock& block) override;
    kern_return_t setPassword(sat::SessionId session, const sat::PasswordBlock& block,
                              sat::SecurityLevel level) override;
    kern_return_t disablePassword(sat::SessionId session, const sat::PasswordBlock& block) override;
    kern_return_t mount(sat::SessionId session) override;
    // On success `eraseTimeoutMs` is the helper's, and the erase unit on the session that
    // follows is waited for that long and the margin.
    kern_return_t erasePrepare(sat::SessionId session, const sat::PasswordBlock* master,
                               std::uint32_t& eraseTimeoutMs) override;
    kern_return_t eraseUnit(sat::SessionId session, sat::EraseMode mode) override;

    // From now on the helper's process (started with pid 0 given, so that its starter could
    // read a failed start's exit status) is reaped by this service when its stream ends.
    void adoptHelper(pid_t helper);

    // Hello and the drive list (connectHelper's steps).
    kern_return_t start(const std::vector<std::string>& devices, const sat::MasterPassword* master);

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace plat::helper
