// The bridge's user client: checks each method call's form and sizes, applies the machine
// description's forced failures, and passes the command on to the drive behind it.
//
// Each call is first checked against the one shape its selector is accepted in (the table in
// platform/ata/call_shapes.h); anything else is refused with kIOReturnBadArgument. Set password
// is taken in both forms: the 32-byte block sets level high; the 34-byte form's control word
// chooses high or maximum, which goes into the drive's 512-byte block (bit 8 of its word 0).
// Unlock is taken in both forms too: the 34-byte form's control word bit 0 says the block is
// the master password, which goes into word 0 bit 0 of the drive's block (the drive refuses it
// at level maximum).
//
// A forced failure ("fail": {"<selector>": code}) is answered before any check, without acting
// on the drive. Only type 0 connections open; other types get kIOReturnUnsupported. Erase
// prepare arms erase unit for the next command only: any other command the drive carries out,
// and opening or closing a connection to the device, disarms it (the drive, not the connection,
// keeps the arming, as an ATA drive does). Erase unit needs no password: the bridge erases with
// the drive's master password, as its firmware does, or with the one given with erase prepare.
// A bridge described with eraseNeedsMasterPassword does not know the drive's: it says so in its
// status answer, and refuses an erase prepare without one with kZTReturnNeedsMasterPassword.
// A master password the person gave the utility (--master-password-file) is held by every
// bridge, as the real driver holds it: the status answer says so
// (kStatusHoldsGivenMasterPassword), unlock's scalar form unlocks with it, and an erase prepared
// without a block erases with it. Without one, unlock's scalar form is answered
// kZTReturnNeedsMasterPassword and the drive is sent nothing.
// Every failed call delivers 0 bytes or scalars.
//
// The drive's refusals (AtaDrive) as the codes of platform/bridge_errors.h:
//
//   refusal                                                       code
//   ------------------------------------------------------------  --------------------------
//   wrong password (unlock, disable password)                     kIOReturnNotPermitted
//   drive locked (mount, set password, disable password)          kIOReturnNotPermitted
//   drive frozen (unlock, set/disable password, erase prep/unit)  kZTReturnSecurityFrozen
//   failed-attempt counter expired (unlock)                       kZTReturnAttemptsExhausted
//   erase unit not directly preceded by erase prepare             kIOReturnNotReady
//   enhanced erase unit on a drive without the enhanced erase     kIOReturnUnsupported
//   any command while erase unit runs                             kIOReturnBusy
#include "bridge/simulated_bridge.h"

#include <string.h>

#include <cstring>
#include <mutex>
#include <string>

#include "ata/call_shapes.h"
#include "ata/drive_description.h"
#include "ata/drive_record.h"
#include "ata/security_status.h"
#include "bridge/ata_drive.h"
#include "bridge/state_file.h"
#include "bridge_errors.h"
#include "clock.h"

namespace plat {

namespace {

// Every drive of the machine behind one lock, and the state file they share.
struct BridgeBay {
    std::mutex mutex;
    std::vector<NamedDrive> drives;
    std::string stateFile;
    std::string lastState;
    // The master password the person gave the utility (--master-password-file), which every
    // bridge holds as the real driver does: unlock's scalar form and the erase use it.
    PasswordBlock givenMaster{};
    bool hasGivenMaster = false;

    ~BridgeBay() { explicit_bzero(givenMaster.data(), givenMaster.size()); }

    // Rewrites the state file when the drives' state has changed. Call with mutex held.
    void saveState() {
        if (stateFile.empty())
            return;
        std::string state = describeDrives(drives);
        if (state == lastState)
            return;
        if (replaceFile(stateFile, state))
            lastState = std::move(state);
    }
};

kern_return_t codeOf(AtaOutcome outcome) {
    switch (outcome.refusal) {
        case AtaRefusal::None:
            return kIOReturnSuccess;
        case AtaRefusal::WrongPassword:
        case AtaRefusal::Locked:
            return kIOReturnNotPermitted;
        case AtaRefusal::Frozen:
            return kZTReturnSecurityFrozen;
        case AtaRefusal::AttemptsExhausted:
            return kZTReturnAttemptsExhausted;
        case AtaRefusal::NotPrepared:
            return kIOReturnNotReady;
        case AtaRefusal::Busy:
            return kIOReturnBusy;
        case AtaRefusal::Unsupported:
            break;
    }
    return kIOReturnUnsupported;
}

// The drive a bridge of the machine description carries. Its erase estimate becomes IDENTIFY
// word 89: up to 255 in the short format, above in the extended one (bit 15 set, 15 bits).
AtaDrive driveFor(const BridgeSpec& spec) {
    AtaIdentity identity;
    identity.model = "ZANTREL SIMULATED DISK";
    identity.serial = spec.name.substr(0, 20);
    identity.eraseTimeWord =
        spec.eraseTime <= 0xFF ? spec.eraseTime : std::uint16_t(0x8000 | (spec.eraseTime & 0x7FFF));
    identity.enhancedEraseTimeWord = spec.enhancedEraseTime <= 0xFF
                                         ? spec.enhancedEraseTime
                                         : std::uint16_t(0x8000 | spec.enhancedEraseTime);
    identity.enhancedEraseSupported = spec.enhancedErase;
    if (spec.capacityBytes != 0)
        identity.sectors = spec.capacityBytes / 512;
    AtaSecurityState state;
    state.enabled = spec.hasPassword;
    if (spec.hasPassword)
        state.userPassword = spec.password;
    state.locked = spec.security == "locked";
    state.frozen = spec.security == "frozen";
    state.attemptsLeft = spec.attemptsLeft;
    state.masterPassword = spec.masterPassword;
    state.maximum = spec.maximumLevel;
    return AtaDrive(identity, state);
}

// The 12-byte status answer, from the drive's IDENTIFY data (see securityStatusFromIdentify):
// security status word 128, erase times of words 89 and 90, master password identifier of
// word 92, each in host byte order. The machine description's estimate may exceed the 15 bits
// word 89 carries: the bridge then reports it as given.
//
// A bridge whose firmware does not know the drive's master password says so in the driver's
// flags byte.
//
// A noisy bridge (statusNoise) garbles every byte it takes from the drive but the estimates'
// (bytes 2-5): 0xa5, 0x5a, 0xa5, ... The flags byte is the bridge's own and is not garbled.
std::array<std::uint8_t, kSecurityStatusSize> statusAnswer(const AtaDrive& drive,
                                                           const BridgeSpec& spec,
                                                           bool holdsGivenMaster) {
    IdentifyWords identify;
    drive.identifyWords(identify);
    std::array<std::uint8_t, kSecurityStatusSize> answer = securityStatusFromIdentify(identify);
    if (spec.eraseTime > 0x7FFF)
        std::memcpy(answer.data() + 2, &spec.eraseTime, 2);
    if (spec.statusNoise) {
        for (std::size_t i = 0; i < answer.size(); ++i) {
            if ((i < 2 || i > 5) && i != kStatusDriverFlagsByte)
                answer[i] = i % 2 ? 0x5a : 0xa5;
        }
    }
    if (holdsGivenMaster)
        answer[kStatusDriverFlagsByte] |= kStatusHoldsGivenMasterPassword;
    else if (spec.eraseNeedsMasterPassword)
        answer[kStatusDriverFlagsByte] |= kStatusEraseNeedsMasterPassword;
    return answer;
}

class SimulatedBridge : public UserClientDriver {
  public:
    SimulatedBridge(std::shared_ptr<BridgeBay> bay, std::size_t index, const BridgeSpec& spec)
        : bay_(std::move(bay)), index_(index), spec_(spec) {}
    ~SimulatedBridge() override { explicit_bzero(eraseMaster_.data(), eraseMaster_.size()); }

    const std::string& deviceName() const override { return spec_.name; }
    // What the drive behind it reports (driveFor); the simulated machine mounts without a
    // mount point, so there is none to tell.
    std::string driveModel() const override {
        std::lock_guard<std::mutex> lock(bay_->mutex);
        return bay_->drives[index_].drive.identity().model;
    }
    std::string driveSerial() const override {
        std::lock_guard<std::mutex> lock(bay_->mutex);
        return bay_->drives[index_].drive.identity().serial;
    }
    // The drive's IDENTIFY data, as the drive answers it in every state but while it erases;
    // nothing from a bridge whose test (selector 0, IDENTIFY on a real bridge) is made to fail.
    std::optional<DriveDescription> describe() override {
        if (forced(std::to_string(kZTCmdTest)) != kIOReturnSuccess)
            return std::nullopt;
        std::lock_guard<std::mutex> lock(bay_->mutex);
        if (drive().busy().refusal != AtaRefusal::None)
            return std::nullopt;
        IdentifyWords words;
        drive().identifyWords(words);
        return describeIdentify(words);
    }
    const char* className() const override { return kBridgeServiceClassName; }

    kern_return_t forcedFailure(ServiceStep step) const override {
        switch (step) {
            case ServiceStep::GetClass:
                return forced("class");
            case ServiceStep::Open:
                return forced("open");
            case ServiceStep::Release:
                return forced("release");
        }
        return kIOReturnSuccess;
    }

    kern_return_t openUserClient(std::uint32_t type) override {
        if (type != 0)
            return kIOReturnUnsupported;
        std::lock_guard<std::mutex> lock(bay_->mutex);
        drive().cancelErasePrepare();
        forgetEraseMaster();
        return kIOReturnSuccess;
    }

    void closeUserClient() override {
        std::lock_guard<std::mutex> lock(bay_->mutex);
        drive().cancelErasePrepare();
        forgetEraseMaster();
    }

    kern_return_t call(const MethodCall& call) override {
        kern_return_t result = carryOut(call);
        if (result != kIOReturnSuccess && call.outputCount)
            *call.outputCount = 0;
        return result;
    }

  private:
    kern_return_t forced(const std::string& step) const {
        auto it = spec_.fail.find(step);
        return it == spec_.fail.end() ? kIOReturnSuccess : it->second;
    }

    // The master password given with erase prepare goes with its arming. Call with the bay's
    // mutex held.
    void forgetEraseMaster() {
        explicit_bzero(eraseMaster_.data(), eraseMaster_.size());
        hasEraseMaster_ = false;
    }

    NamedDrive& bay() { return bay_->drives[index_]; }
    AtaDrive& drive() { return bay().drive; }

    // Carries out a command on the data block made from the call's password block; both hold
    // the password and are wiped before it returns.
    template <class Command>
    static kern_return_t withBlock(const MethodCall& call, Command command) {
        PasswordBlock password;
        std::memcpy(password.data(), call.input, password.size());
        SectorBlock sector = securityBlock(password);
        explicit_bzero(password.data(), password.size());
        kern_return_t result = codeOf(command(sector));
        explicit_bzero(sector.data(), sector.size());
        return result;
    }

    // Set password in either form: the block alone (level high), or after a control word whose
    // bit 8 asks for level maximum (the shape check has refused any other bit).
    kern_return_t setPassword(const MethodCall& call) {
        PasswordInput input = passwordInput(call);
        const bool maximum = input.control & kSetPasswordMaximumLevel;
        PasswordBlock password;
        std::memcpy(password.data(), input.block, password.size());
        SectorBlock sector = securityBlock(password, /*master=*/false, /*enhanced=*/false, maximum);
        explicit_bzero(password.data(), password.size());
        kern_return_t result = codeOf(drive().setPassword(sector));
        explicit_bzero(sector.data(), sector.size());
        return result;
    }

    // Unlock in either form: the user password block alone, or after a control word whose bit 0
    // says it is the master password (the shape check has refused any other bit).
    // SECURITY UNLOCK with the password, as the user's or the master password.
    kern_return_t unlockWith(const PasswordBlock& password, bool master) {
        SectorBlock sector = securityBlock(password, master);
        kern_return_t result = codeOf(drive().unlock(sector));
        explicit_bzero(sector.data(), sector.size());
        return result;
    }

    kern_return_t unlock(const MethodCall& call) {
        if (unlocksWithGivenMaster(call))
            return bay_->hasGivenMaster ? unlockWith(bay_->givenMaster, /*master=*/true)
                                        : kZTReturnNeedsMasterPassword;
        PasswordInput input = passwordInput(call);
        PasswordBlock password;
        std::memcpy(password.data(), input.block, password.size());
        kern_return_t result = unlockWith(password, input.control & kUnlockMasterIdentifier);
        explicit_bzero(password.data(), password.size());
        return result;
    }

    kern_return_t carryOut(const MethodCall& call) {
        if (call.selector >= kZTCmdTest && call.selector <= kZTCmdDescribeDrive) {
            if (kern_return_t code = forced(std::to_string(call.selector)))
                return code;
        }
        if (!hasCallShape(call))
            return kIOReturnBadArgument;

        std::unique_lock<std::mutex> lock(bay_->mutex);
        AtaDrive& d = drive();
        if (kern_return_t code = codeOf(d.busy()))
            return code;
        if (call.selector != kZTCmdSecureEraseUnit) {
            d.cancelErasePrepare();
            forgetEraseMaster();
        }
        kern_return_t result = kIOReturnSuccess;
        switch (call.selector) {
            case kZTCmdTest:
                break;
            case kZTCmdUnlock:
                result = unlock(call);
                break;
            case kZTCmdMountDrive:
                result = mount();
                break;
            case kZTCmdUnlockAndMount:
                result = withBlock(call, [&](const SectorBlock& b) { return d.unlock(b); });
                if (result == kIOReturnSuccess)
                    result = mount();
                break;
            case kZTCmdGetSecurityStatus: {
                auto answer = statusAnswer(d, spec_, bay_->hasGivenMaster);
                auto length = static_cast<std::uint32_t>(spec_.statusLength);
                std::memcpy(call.output, answer.data(), length);
                *call.outputCount = length;
                return kIOReturnSuccess;
            }
            case kZTCmdDescribeDrive: {
                // IDENTIFY, as the test is on a real bridge: a forced failure of the test fails
                // it too, as it leaves the drive unread by the drive list.
                if (kern_return_t code = forced(std::to_string(kZTCmdTest)))
                    return code;
                IdentifyWords words;
                d.identifyWords(words);
                DriveRecord record = driveRecord(describeIdentify(words));
                std::memcpy(call.output, record.data(), record.size());
                *call.outputCount = std::uint32_t(record.size());
                return kIOReturnSuccess;
            }
            case kZTCmdSetSecurityPassword:
                result = setPassword(call);
                break;
            case kZTCmdDisableSecurityPassword:
                result =
                    withBlock(call, [&](const SectorBlock& b) { return d.disablePassword(b); });
                break;
            case kZTCmdPrepareSecureErase:
                if (call.form != CallForm::StructureIStructureO && spec_.eraseNeedsMasterPassword &&
                    !bay_->hasGivenMaster) {
                    result = kZTReturnNeedsMasterPassword;
                    break;
                }
                result = codeOf(d.erasePrepare());
                if (result == kIOReturnSuccess && call.form == CallForm::StructureIStructureO) {
                    std::memcpy(eraseMaster_.data(), call.input, eraseMaster_.size());
                    hasEraseMaster_ = true;
                }
                break;
            case kZTCmdSecureEraseUnit: {
                // The control word's enhanced bit becomes the data word's (word 0 bit 1): a drive
                // that does not offer the enhanced erase aborts it.
                const bool enhanced = asksEnhancedErase(call);
                PasswordBlock master = hasEraseMaster_        ? eraseMaster_
                                       : bay_->hasGivenMaster ? bay_->givenMaster
                                                              : d.state().masterPassword;
                forgetEraseMaster();
                SectorBlock block = securityBlock(master, /*master=*/true, enhanced);
                explicit_bzero(master.data(), master.size());
                result = codeOf(d.beginEraseUnit(block));
                explicit_bzero(block.data(), block.size());
                if (result == kIOReturnSuccess) {
                    bay().mounted = false;
                    bay_->saveState();
                    lock.unlock();
                    plat::clock().sleepFor(
                        enhanced ? spec_.enhancedEraseSeconds.value_or(spec_.eraseSeconds)
                                 : spec_.eraseSeconds);
                    lock.lock();
                    drive().finishEraseUnit();
                }
                break;
            }
        }
        bay_->saveState();
        if (call.outputCount)
            *call.outputCount = 0;
        return result;
    }

    // The bridge makes the drive available to the system; refused while locked.
    kern_return_t mount() {
        if (drive().state().locked)
            return kIOReturnNotPermitted;
        bay().mounted = true;
        return kIOReturnSuccess;
    }

    std::shared_ptr<BridgeBay> bay_;
    std::size_t index_;
    BridgeSpec spec_;
    PasswordBlock eraseMaster_{};
    bool hasEraseMaster_ = false;
};

}  // namespace

std::vector<std::shared_ptr<UserClientDriver>> makeBridgeDrivers(const MachineSpec& machine,
                                                                 const std::uint8_t* givenMaster) {
    auto bay = std::make_shared<BridgeBay>();
    bay->stateFile = machine.stateFile;
    if (givenMaster) {
        std::memcpy(bay->givenMaster.data(), givenMaster, bay->givenMaster.size());
        bay->hasGivenMaster = true;
    }
    std::vector<std::shared_ptr<UserClientDriver>> drivers;
    for (std::size_t i = 0; i < machine.bridges.size(); ++i) {
        bay->drives.push_back({machine.bridges[i].name, driveFor(machine.bridges[i]), false});
        drivers.push_back(std::make_shared<SimulatedBridge>(bay, i, machine.bridges[i]));
    }
    std::lock_guard<std::mutex> lock(bay->mutex);
    bay->saveState();
    return drivers;
}

}  // namespace plat
