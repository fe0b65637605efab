#include "sat/call_translation.h"

#include <cstring>

#include "ata/call_shapes.h"

namespace plat::sat {

namespace {

// The 32-byte input of a call whose shape has been checked.
const PasswordBlock& passwordInput(const MethodCall& call) {
    return *static_cast<const PasswordBlock*>(call.input);
}

kern_return_t carryOut(DriveService& service, SessionId session, const MethodCall& call,
                       std::uint32_t& delivered) {
    switch (call.selector) {
        case kZTCmdTest:
            return service.test(session);
        case kZTCmdUnlock: {
            if (call.inputCount == kPasswordBlockBytes)
                return service.unlock(session, passwordInput(call), PasswordKind::User);
            // The control word, then the block.
            const auto* bytes = static_cast<const std::uint8_t*>(call.input);
            const auto control = std::uint16_t(bytes[0] | bytes[1] << 8);
            return service.unlock(
                session, *reinterpret_cast<const PasswordBlock*>(bytes + 2),
                control & kUnlockMasterIdentifier ? PasswordKind::Master : PasswordKind::User);
        }
        case kZTCmdMountDrive:
            return service.mount(session);
        case kZTCmdUnlockAndMount:
            return service.unlockAndMount(session, passwordInput(call));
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
            if (call.inputCount == kPasswordBlockBytes)
                return service.setPassword(session, passwordInput(call), SecurityLevel::High);
            // The control word, then the block.
            const auto* bytes = static_cast<const std::uint8_t*>(call.input);
            const auto control = std::uint16_t(bytes[0] | bytes[1] << 8);
            return service.setPassword(
                session, *reinterpret_cast<const PasswordBlock*>(bytes + 2),
                control & kSetPasswordMaximumLevel ? SecurityLevel::Maximum : SecurityLevel::High);
        }
        case kZTCmdDisableSecurityPassword:
            return service.disablePassword(session, passwordInput(call));
        case kZTCmdPrepareSecureErase: {
            const bool withMaster = call.form == CallForm::StructureIStructureO;
            std::uint32_t eraseTimeoutMs = 0;
            return service.erasePrepare(session, withMaster ? &passwordInput(call) : nullptr,
                                        eraseTimeoutMs);
        }
        case kZTCmdSecureEraseUnit:
            return service.eraseUnit(session);
    }
    return kIOReturnBadArgument;
}

}  // namespace

kern_return_t translateCall(DriveService& service, SessionId session, const MethodCall& call) {
    std::uint32_t delivered = 0;
    kern_return_t code = hasCallShape(call, SetPasswordForms::WithLevel)
                             ? carryOut(service, session, call, delivered)
                             : kIOReturnBadArgument;
    if (call.outputCount)
        *call.outputCount = code == kIOReturnSuccess ? delivered : 0;
    return code;
}

}  // namespace plat::sat
