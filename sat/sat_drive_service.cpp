#include "sat/sat_drive_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "ata/drive_description.h"
#include "ata/security_status.h"
#include "ata/security_word.h"
#include "bridge_errors.h"
#include "secret_pool.h"

namespace plat::sat {

int driveOpenFlags() {
    return O_RDONLY | O_NONBLOCK;
}

namespace {

// The code for a disk that could not be opened.
kern_return_t codeForOpenError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return kIOReturnNotPrivileged;
        case EBUSY:
            return kIOReturnBusy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOMEDIUM:
            return kIOReturnNotResponding;
        default:
            return kIOReturnIOError;
    }
}

// One sector in locked memory for a security data block, wiped when it goes.
class SecretSector {
  public:
    SecretSector() : bytes_(static_cast<std::uint8_t*>(allocateSecret(kSectorBytes))) {}
    ~SecretSector() { releaseSecret(bytes_, kSectorBytes); }
    SecretSector(const SecretSector&) = delete;
    SecretSector& operator=(const SecretSector&) = delete;
    std::uint8_t* data() { return bytes_; }

  private:
    std::uint8_t* bytes_;
};

struct Drive {
    ServedDrive served;
    PassThrough passThrough;
    std::mutex command;  // held while a command runs on the drive

    explicit Drive(ServedDrive s) : served(std::move(s)), passThrough(served.passThrough) {}

    // Whether a descriptor's node is the one the drive was found at; the first one seen is
    // recorded when discovery could not open the node.
    bool sameNode(dev_t device) {
        std::lock_guard<std::mutex> lock(identity_);
        if (served.device == 0)
            served.device = device;
        return served.device == device;
    }

    // Whether IDENTIFY DEVICE names the drive found at discovery; the first one read is
    // recorded when discovery could not read it.
    bool sameDrive(const std::uint16_t (&words)[kIdentifyWords]) {
        std::string model = identifyString(words, 27, 20);
        std::string serial = identifyString(words, 10, 10);
        std::lock_guard<std::mutex> lock(identity_);
        if (!served.identified) {
            served.identified = true;
            served.model = model;
            served.serial = serial;
        }
        return served.model == model && served.serial == serial;
    }

  private:
    std::mutex identity_;
};

// How long the erase waits for the block-device lock that another program (udev probing the
// disk, for one) holds, in steps of kLockStepMs.
constexpr int kLockSteps = 250;
constexpr unsigned kLockStepMs = 20;

// One session: its own descriptor, opened with the session, and from erase prepare until
// erase unit a second one opened with O_EXCL that holds the block-device lock. The first stays
// open throughout, so no close comes between the two, whatever its mode.
class Session {
  public:
    Session(HostCalls& host, Drive& drive) : host_(host), drive_(drive) {
        fd_ = openChecked(driveOpenFlags(), openError_);
    }
    ~Session() {
        endExclusive();
        if (fd_ >= 0)
            host_.close(fd_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Drive& drive() { return drive_; }
    // The descriptor commands go to: the exclusive one while there is one.
    int fd() const { return exclusiveFd_ >= 0 ? exclusiveFd_ : fd_; }
    // 0 when the disk is open, else the code every command answers with.
    kern_return_t openError() const { return openError_; }
    bool exclusive() const { return exclusiveFd_ >= 0; }
    // Set by erase prepare: how long the erase unit that follows may run, in the normal and the
    // enhanced mode (IDENTIFY words 89 and 90).
    std::uint32_t eraseTimeoutMs = 0;
    std::uint32_t enhancedEraseTimeoutMs = 0;
    // The last IDENTIFY DEVICE read on the session said the drive has the security feature set
    // but no password set: there is nothing to unlock or remove.
    bool withoutPassword = false;
    // The master password given with erase prepare, for the erase unit that follows it; gone
    // with the exclusive opening.
    MasterPassword givenMaster;

    // Opens the disk a second time, with O_EXCL, and takes the block-device lock on it.
    kern_return_t openExclusive() {
        kern_return_t code = kIOReturnSuccess;
        int fd = openChecked(driveOpenFlags() | O_EXCL, code);
        if (fd < 0)
            return code;
        if (!lockDisk(fd)) {
            host_.close(fd);
            return kIOReturnBusy;
        }
        exclusiveFd_ = fd;
        return kIOReturnSuccess;
    }

    // Ends the exclusive opening: the lock is released and its descriptor closed.
    void endExclusive() {
        givenMaster = MasterPassword();
        if (exclusiveFd_ < 0)
            return;
        host_.flock(exclusiveFd_, LOCK_UN);
        host_.close(exclusiveFd_);
        exclusiveFd_ = -1;
    }

  private:
    // An open whose descriptor must reach the node the drive was found at.
    int openChecked(int flags, kern_return_t& code) {
        int fd = host_.open(drive_.served.info.name.c_str(), flags);
        if (fd < 0) {
            code = codeForOpenError(errno);
            return -1;
        }
        struct stat info {};
        if (host_.fstat(fd, &info) != 0) {
            code = kIOReturnIOError;
        } else if (!drive_.sameNode(info.st_rdev)) {
            code = kZTReturnDriveChanged;
        } else {
            code = kIOReturnSuccess;
            return fd;
        }
        host_.close(fd);
        return -1;
    }

    // flock LOCK_EX, waiting a few seconds for a holder that lets go.
    bool lockDisk(int fd) {
        for (int step = 0; step < kLockSteps; ++step) {
            if (host_.flock(fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(kLockStepMs));
        }
        return false;
    }

    HostCalls& host_;
    Drive& drive_;
    int fd_ = -1;
    int exclusiveFd_ = -1;
    kern_return_t openError_ = kIOReturnSuccess;
};

class SatDriveService : public DriveService {
  public:
    SatDriveService(std::vector<ServedDrive> drives, std::shared_ptr<const MasterPassword> master,
                    HostCalls& host)
        : host_(host), master_(std::move(master)) {
        for (auto& served : drives) drives_.push_back(std::make_unique<Drive>(std::move(served)));
    }

    std::vector<DriveInfo> drives() const override {
        std::vector<DriveInfo> list;
        for (const auto& drive : drives_) list.push_back(drive->served.info);
        return list;
    }

    kern_return_t open(std::size_t drive, std::uint32_t type, SessionId* session) override {
        if (session == nullptr || drive >= drives_.size())
            return kIOReturnBadArgument;
        *session = 0;
        if (type != 0)
            return kIOReturnUnsupported;
        auto opened = std::make_shared<Session>(host_, *drives_[drive]);
        std::lock_guard<std::mutex> lock(mutex_);
        SessionId id = nextSession_++;
        sessions_[id] = std::move(opened);
        *session = id;
        return kIOReturnSuccess;
    }

    void close(SessionId session) override {
        std::shared_ptr<Session> closing;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = sessions_.find(session);
            if (it == sessions_.end())
                return;
            closing = std::move(it->second);
            sessions_.erase(it);
        }
        // The descriptor closes with the session: now, or when a call still running on it
        // returns.
    }

    // On a descriptor of its own, opened for this alone, and only while no command runs on
    // the drive (an erase): IDENTIFY DEVICE of the drive found at discovery, and no other.
    kern_return_t describe(std::size_t drive, DriveDescription& description) override {
        if (drive >= drives_.size())
            return kIOReturnBadArgument;
        Session session(host_, *drives_[drive]);
        std::unique_lock<std::mutex> running(session.drive().command, std::try_to_lock);
        if (!running.owns_lock())
            return kIOReturnBusy;
        if (kern_return_t code = session.openError())
            return code;
        std::uint16_t words[kIdentifyWords];
        if (kern_return_t code = identifyCode(session, words))
            return code;
        description = describeIdentify(words);
        return kIOReturnSuccess;
    }

    kern_return_t test(SessionId id) override {
        return onSession(id, Erase::GivenUp, Password::NotNeeded, [&](Session& session) {
            std::uint16_t words[kIdentifyWords];
            return identifyCode(session, words);
        });
    }

    kern_return_t status(SessionId id, SecurityStatusRecord& status) override {
        return onSession(id, Erase::GivenUp, Password::NotNeeded, [&](Session& session) {
            std::uint16_t words[kIdentifyWords];
            if (kern_return_t code = identifyCode(session, words))
                return code;
            status = securityStatusFromIdentify(words);
            status[kStatusDriverFlagsByte] |=
                holdsMaster() ? kStatusHoldsGivenMasterPassword : kStatusEraseNeedsMasterPassword;
            return kIOReturnSuccess;
        });
    }

    kern_return_t unlock(SessionId id, const PasswordBlock& block, PasswordKind kind) override {
        return onSession(id, Erase::GivenUp, Password::Needed, [&](Session& session) {
            SecurityBlockFields fields;
            fields.master = kind == PasswordKind::Master;
            return passwordCommand(session, AtaCommand::SecurityUnlock, block, fields);
        });
    }

    kern_return_t unlockWithGivenMaster(SessionId id) override {
        return onSession(id, Erase::GivenUp, Password::Needed, [&](Session& session) {
            if (!holdsMaster())
                return kZTReturnNeedsMasterPassword;
            SecurityBlockFields fields;
            fields.master = true;
            return passwordCommand(session, AtaCommand::SecurityUnlock,
                                   *reinterpret_cast<const PasswordBlock*>(master_->bytes()),
                                   fields);
        });
    }

    kern_return_t unlockAndMount(SessionId id, const PasswordBlock& block) override {
        return onSession(id, Erase::GivenUp, Password::Needed, [&](Session& session) {
            if (kern_return_t code =
                    passwordCommand(session, AtaCommand::SecurityUnlock, block, {}))
                return code;
            return mountDrive(session, false);
        });
    }

    kern_return_t setPassword(SessionId id, const PasswordBlock& block,
                              SecurityLevel level) override {
        return onSession(id, Erase::GivenUp, Password::NotNeeded, [&](Session& session) {
            SecurityBlockFields fields;
            fields.maximumLevel = level == SecurityLevel::Maximum;
            return passwordCommand(session, AtaCommand::SecuritySetPassword, block, fields);
        });
    }

    kern_return_t disablePassword(SessionId id, const PasswordBlock& block) override {
        return onSession(id, Erase::GivenUp, Password::Needed, [&](Session& session) {
            return passwordCommand(session, AtaCommand::SecurityDisablePassword, block, {});
        });
    }

    kern_return_t mount(SessionId id) override {
        return onSession(id, Erase::GivenUp, Password::NotNeeded,
                         [&](Session& session) { return mountDrive(session, true); });
    }

    kern_return_t erasePrepare(SessionId id, const PasswordBlock* master,
                               std::uint32_t& eraseTimeoutMs) override {
        eraseTimeoutMs = 0;
        return onSession(id, Erase::GivenUp, Password::NotNeeded, [&](Session& session) {
            return prepareErase(session, master ? *master : nullptr, eraseTimeoutMs);
        });
    }

    kern_return_t eraseUnit(SessionId id, EraseMode mode) override {
        return onSession(id, Erase::Kept, Password::NotNeeded,
                         [&](Session& session) { return eraseArmedUnit(session, mode); });
    }

  private:
    // Whether a command keeps an erase armed on the session (only erase unit does, as the
    // drive itself gives up a prepared erase on any other command).
    enum class Erase { GivenUp, Kept };
    // Whether a command has nothing to do on a drive found without a password.
    enum class Password { NotNeeded, Needed };

    // Whether the person gave a master password (the file).
    bool holdsMaster() const { return master_ && master_->present(); }

    // Runs `command` on the session, alone on its drive.
    template <typename Command>
    kern_return_t onSession(SessionId id, Erase erase, Password password, Command command) {
        std::shared_ptr<Session> session;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = sessions_.find(id);
            if (it == sessions_.end())
                return kIOReturnNotOpen;
            session = it->second;
        }
        std::unique_lock<std::mutex> running(session->drive().command, std::try_to_lock);
        if (!running.owns_lock())
            return kIOReturnBusy;
        if (erase == Erase::GivenUp)
            session->endExclusive();
        if (kern_return_t code = session->openError())
            return code;
        // Nothing to unlock or remove on a drive the session found without a password.
        if (password == Password::Needed && session->withoutPassword)
            return kZTReturnNoPasswordSet;
        return command(*session);
    }

    // IDENTIFY DEVICE of the drive found at discovery, and no other.
    kern_return_t identifyCode(Session& session, std::uint16_t (&words)[kIdentifyWords]) {
        Outcome outcome = identifyDevice(host_, session.fd(), session.drive().passThrough, words);
        if (outcome.verdict == Verdict::Refused)
            return kIOReturnIOError;
        if (outcome.verdict == Verdict::Success && !session.drive().sameDrive(words))
            return kZTReturnDriveChanged;
        if (outcome.verdict == Verdict::Success)
            session.withoutPassword = (words[security_word::kIndex] & security_word::kSupported) &&
                                      !securityEnabled(words);
        return codeForVerdict(outcome.verdict);
    }

    // A security command with a data block: refusals are told apart by IDENTIFY.
    kern_return_t passwordCommand(Session& session, AtaCommand command,
                                  const std::uint8_t* password, const SecurityBlockFields& fields) {
        Outcome outcome;
        {
            SecretSector block;
            fillSecurityBlock(block.data(), password, fields);
            outcome = securityCommand(host_, session.fd(), session.drive().passThrough, command,
                                      block.data(), kCommandTimeoutMs);
        }
        const bool confirmable = command == AtaCommand::SecurityUnlock ||
                                 command == AtaCommand::SecurityDisablePassword ||
                                 command == AtaCommand::SecuritySetPassword;
        if (confirmable && outcome.verdict == Verdict::Success)
            return confirm(session, command, kIOReturnSuccess, fields.maximumLevel);
        // A bridge that answers without the registers it was asked for: the drive's state
        // says whether the command was done.
        if (confirmable && answeredWithoutRegisters(outcome))
            return confirm(session, command, codeForVerdict(outcome.verdict), fields.maximumLevel);
        return outcomeCode(session, outcome);
    }

    // A bridge that drops the drive's refusal (no CK_COND, no error passed on) would make an
    // unlock, a password removal or a password set look done, and one that leaves out the registers
    // would make it look failed: the drive's own state has the last word. Where IDENTIFY cannot be
    // read, or the drive has no security feature set, the bridge's answer (unread) stands.
    kern_return_t confirm(Session& session, AtaCommand command, kern_return_t unread,
                          bool maximumLevel = false) {
        std::uint16_t words[kIdentifyWords];
        Outcome identify = identifyDevice(host_, session.fd(), session.drive().passThrough, words);
        const std::uint16_t status = words[security_word::kIndex];
        if (identify.verdict != Verdict::Success || !(status & security_word::kSupported))
            return unread;
        bool notDone = false;
        if (command == AtaCommand::SecurityUnlock)
            notDone = (status & security_word::kLocked) != 0;
        else if (command == AtaCommand::SecurityDisablePassword)
            notDone = (status & security_word::kEnabled) != 0;
        else  // set password: enabled, at the level asked for
            notDone = !(status & security_word::kEnabled) ||
                      ((status & security_word::kLevelMaximum) != 0) != maximumLevel;
        return notDone ? codeForRefusal(status) : kIOReturnSuccess;
    }

    kern_return_t outcomeCode(Session& session, const Outcome& outcome) {
        if (outcome.verdict != Verdict::Refused)
            return codeForVerdict(outcome.verdict);
        if (session.openError())
            return kIOReturnNotPermitted;
        std::uint16_t words[kIdentifyWords];
        Outcome identify = identifyDevice(host_, session.fd(), session.drive().passThrough, words);
        if (identify.verdict != Verdict::Success)
            return kIOReturnNotPermitted;
        return codeForRefusal(words[security_word::kIndex]);
    }

    kern_return_t mountDrive(Session& session, bool checkLocked) {
        if (checkLocked) {
            std::uint16_t words[kIdentifyWords];
            if (kern_return_t code = identifyCode(session, words))
                return code;
            const std::uint16_t status = words[security_word::kIndex];
            bool locked = (status & security_word::kSupported) && (status & security_word::kLocked);
            if (locked)
                return kIOReturnNotPermitted;
        }
        kern_return_t code = host_.mount(session.fd(), session.drive().served.info.name);
        return code == kIOReturnSuccess ? kIOReturnSuccess : kZTReturnNotMounted;
    }

    // given: the master password block the call brought, or null for the one of the file.
    // On success preparedTimeoutMs is the limit prepare answers with; it is left as it is
    // otherwise.
    kern_return_t prepareErase(Session& session, const std::uint8_t* given,
                               std::uint32_t& preparedTimeoutMs) {
        session.eraseTimeoutMs = 0;
        session.enhancedEraseTimeoutMs = 0;
        if (!given && !holdsMaster())
            return kZTReturnNeedsMasterPassword;
        if (kern_return_t code = session.openExclusive())
            return code;
        if (given)
            session.givenMaster = MasterPassword(given, MasterPassword::kSize);
        std::uint16_t words[kIdentifyWords];
        if (kern_return_t code = identifyCode(session, words)) {
            session.endExclusive();
            return code;
        }
        // The erase unit's own limit follows its mode; prepare answers the longer one where the
        // drive offers the enhanced erase, since the mode comes only with the erase unit.
        session.eraseTimeoutMs = plat::sat::eraseTimeoutMs(words[89]);
        session.enhancedEraseTimeoutMs = plat::sat::eraseTimeoutMs(words[90]);
        const std::uint16_t security = words[security_word::kIndex];
        const bool enhancedOffered = (security & security_word::kSupported) &&
                                     (security & security_word::kEnhancedEraseSupported);
        const std::uint32_t timeoutMs =
            enhancedOffered ? std::max(session.eraseTimeoutMs, session.enhancedEraseTimeoutMs)
                            : session.eraseTimeoutMs;
        Outcome outcome =
            securityCommand(host_, session.fd(), session.drive().passThrough,
                            AtaCommand::SecurityErasePrepare, nullptr, kCommandTimeoutMs);
        if (outcome.verdict == Verdict::Success) {
            preparedTimeoutMs = timeoutMs;
            return kIOReturnSuccess;
        }
        session.endExclusive();
        return outcomeCode(session, outcome);
    }

    // On the exclusive descriptor of prepare, under its lock, which are given up only once
    // the drive's own state has confirmed the erase.
    kern_return_t eraseArmedUnit(Session& session, EraseMode mode) {
        const MasterPassword* master =
            session.givenMaster.present() ? &session.givenMaster : master_.get();
        if (!master || !master->present())
            return kZTReturnNeedsMasterPassword;
        if (!session.exclusive())
            return kIOReturnNotReady;
        SecurityBlockFields fields;
        fields.master = true;
        fields.enhancedErase = mode == EraseMode::Enhanced;
        std::uint32_t timeoutMs =
            fields.enhancedErase ? session.enhancedEraseTimeoutMs : session.eraseTimeoutMs;
        Outcome outcome;
        {
            SecretSector block;
            fillSecurityBlock(block.data(), master->bytes(), fields);
            outcome = securityCommand(host_, session.fd(), session.drive().passThrough,
                                      AtaCommand::SecurityEraseUnit, block.data(),
                                      timeoutMs ? timeoutMs : kLongEraseTimeoutMs);
        }
        kern_return_t code = outcome.verdict == Verdict::Success ? confirmErase(session)
                                                                 : outcomeCode(session, outcome);
        session.endExclusive();
        return code;
    }

    // GOOD from the bridge proves nothing (a bridge that answers GOOD whatever the drive did,
    // a master password the drive took for another): the erase counts only when the drive
    // says its security is now disabled and it is not locked.
    kern_return_t confirmErase(Session& session) {
        std::uint16_t words[kIdentifyWords];
        if (kern_return_t code = identifyCode(session, words))
            return code;
        const std::uint16_t status = words[security_word::kIndex];
        const bool supported = status & security_word::kSupported;
        const bool locked = supported && (status & security_word::kLocked);
        if (supported && !securityEnabled(words) && !locked)
            return kIOReturnSuccess;
        return codeForRefusal(status);
    }

    HostCalls& host_;
    std::shared_ptr<const MasterPassword> master_;
    std::vector<std::unique_ptr<Drive>> drives_;
    mutable std::mutex mutex_;
    std::map<SessionId, std::shared_ptr<Session>> sessions_;
    SessionId nextSession_ = 1;
};

}  // namespace

std::shared_ptr<DriveService> makeSatDriveService(std::vector<ServedDrive> drives,
                                                  std::shared_ptr<const MasterPassword> master,
                                                  HostCalls& host) {
    return std::make_shared<SatDriveService>(std::move(drives), std::move(master), host);
}

}  // namespace plat::sat
