#include "ata/call_shapes.h"

namespace plat {

namespace {

// The 34-byte set password: a control word with the level bit alone, then the block.
bool isSetPasswordWithLevel(const MethodCall& call) {
    if (call.input == nullptr || call.inputCount != kSetPasswordLevelBytes)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(call.input);
    auto control = std::uint16_t(bytes[0] | bytes[1] << 8);
    return (control & ~kSetPasswordMaximumLevel) == 0;
}

}  // namespace

bool hasCallShape(const MethodCall& call, SetPasswordForms forms) {
    std::uint32_t capacity = call.outputCount ? *call.outputCount : 0;
    switch (call.selector) {
        case kZTCmdPrepareSecureErase:
            if (call.form == CallForm::StructureIStructureO)
                return call.input != nullptr && call.inputCount == kPasswordBlockBytes &&
                       capacity == 0;
            [[fallthrough]];
        case kZTCmdTest:
        case kZTCmdMountDrive:
        case kZTCmdSecureEraseUnit:
            return call.form == CallForm::ScalarIScalarO && call.inputCount == 0 && capacity == 0;
        case kZTCmdSetSecurityPassword:
            if (forms == SetPasswordForms::WithLevel &&
                call.form == CallForm::StructureIStructureO &&
                call.inputCount == kSetPasswordLevelBytes)
                return isSetPasswordWithLevel(call) && capacity == 0;
            [[fallthrough]];
        case kZTCmdUnlock:
        case kZTCmdUnlockAndMount:
        case kZTCmdDisableSecurityPassword:
            return call.form == CallForm::StructureIStructureO && call.input != nullptr &&
                   call.inputCount == kPasswordBlockBytes && capacity == 0;
        case kZTCmdGetSecurityStatus:
            return call.form == CallForm::ScalarIStructureO && call.inputCount == 0 &&
                   call.output != nullptr && capacity == kStatusAnswerBytes;
        default:
            return false;
    }
}

}  // namespace plat
