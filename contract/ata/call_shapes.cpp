#include "ata/call_shapes.h"

namespace plat {

bool hasCallShape(const MethodCall& call) {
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
        case kZTCmdUnlock:
        case kZTCmdUnlockAndMount:
        case kZTCmdSetSecurityPassword:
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
