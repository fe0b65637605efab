#include "sat/call_translation.h"

#include <cstring>

#include "ata/call_shapes.h"
#include "ata/drive_record.h"

namespace plat::sat {

namespace {

// The 32-byte input of a call whose shape has been checked.
const PasswordBlock& blockInput(const MethodCall& call) {
    return *static_cast<const PasswordBlock*>(call.input);
}

// The block of a password call taken apart.
const PasswordBlock& blockOf(const PasswordInput& input) {
    return *reinterpret_cast<const PasswordBlock*>(input.block);
}

kern_return_t carryOut(DriveService& service, SessionId session, std::size_t drive,
                       const MethodCall& call, std::uint32_t& delivered) {
    switch (call.selector) {
        case kZTCmdTest:
            return service.test(session);
        case kZTCmdUnlock: {
            if (plat::unlocksWithGivenMaster(call))
                return service.unlockWithGivenMaster(session);
            PasswordInput input = plat::passwordInput(call);
            return service.unlock(session, blockOf(input),
                                  input.control & kUnlockMasterIdentifier ? PasswordKind::Master
                                                                          : PasswordKind::User);
        }
        case kZTCmdMountDrive:
            return service.mount(session);
        case kZTCmdUnlockAndMount:
            return service.unlockAndMount(session, blockInput(call));
        case kZTCmdGetSecurityStatus: {
            SecurityStatusRecord status{};
            kern_return_t code = service.status(session, status);
            if (code == kIOReturnSuccess) {
                std::memcpy(call.output, status.data(), status.size());
                delivered = std::uint32_t(status.size());
            }
            return code;
        }
        case kZTCmdSetSecurityPassword: {
            PasswordInput input = plat::passwordInput(call);
            return service.setPassword(session, blockOf(input),
                                       input.control & kSetPasswordMaximumLevel
                                           ? SecurityLevel::Maximum
                                           : SecurityLevel::High);
        }
        case kZTCmdDisableSecurityPassword:
            return service.disablePassword(session, blockInput(call));
        case kZTCmdPrepareSecureErase: {
            const bool withMaster = call.form == CallForm::StructureIStructureO;
            std::uint32_t eraseTimeoutMs = 0;
            return service.erasePrepare(session, withMaster ? &blockInput(call) : nullptr,
                                        eraseTimeoutMs);
        }
        case kZTCmdSecureEraseUnit:
            return service.eraseUnit(
                session, plat::asksEnhancedErase(call) ? EraseMode::Enhanced : EraseMode::Normal);
        case kZTCmdDescribeDrive: {
            if (drive == kUnnamedDrive)
                return kIOReturnUnsupported;
            DriveDescription description;
            kern_return_t code = service.describe(drive, description);
            if (code == kIOReturnSuccess) {
                DriveRecord record = driveRecord(description);
                std::memcpy(call.output, record.data(), record.size());
                delivered = std::uint32_t(record.size());
            }
            return code;
        }
    }
    return kIOReturnBadArgument;
}

}  // namespace

kern_return_t translateCall(DriveService& service, SessionId session, const MethodCall& call,
                            std::size_t drive) {
    std::uint32_t delivered = 0;
    kern_return_t code = hasCallShape(call) ? carryOut(service, session, drive, call, delivered)
                                            : kIOReturnBadArgument;
    if (call.outputCount)
        *call.outputCount = code == kIOReturnSuccess ? delivered : 0;
    return code;
}

}  // namespace plat::sat
