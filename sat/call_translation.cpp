#include "sat/call_translation.h"

#include <cstring>

#include "ata/call_shapes.h"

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

kern_return_t carryOut(DriveService& service, SessionId session, const MethodCall& call,
                       std::uint32_t& delivered) {
    switch (call.selector) {
        case kZTCmdTest:
            return service.test(session);
        case kZTCmdUnlock: {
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
    }
    return kIOReturnBadArgument;
}

}  // namespace

kern_return_t translateCall(DriveService& service, SessionId session, const MethodCall& call) {
    std::uint32_t delivered = 0;
    kern_return_t code =
        hasCallShape(call) ? carryOut(service, session, call, delivered) : kIOReturnBadArgument;
    if (call.outputCount)
        *call.outputCount = code == kIOReturnSuccess ? delivered : 0;
    return code;
}

}  // namespace plat::sat
