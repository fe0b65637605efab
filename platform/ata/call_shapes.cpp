#include "ata/call_shapes.h"

namespace plat {

bool hasCallShape(const MethodCall& call) {
    std::uint32_t capacity = call.outputCount ? *call.outputCount : 0;
    switch (call.selector) {
        case kSelectorErasePrepare:
            if (call.form == CallForm::StructureIStructureO)
                return call.input != nullptr && call.inputCount == kPasswordBlockBytes &&
                       capacity == 0;
            [[fallthrough]];
        case kSelectorTest:
        case kSelectorMount:
        case kSelectorEraseUnit:
            return call.form == CallForm::ScalarIScalarO && call.inputCount == 0 && capacity == 0;
        case kSelectorUnlock:
        case kSelectorUnlockAndMount:
        case kSelectorSetPassword:
        case kSelectorDisablePassword:
            return call.form == CallForm::StructureIStructureO && call.input != nullptr &&
                   call.inputCount == kPasswordBlockBytes && capacity == 0;
        case kSelectorSecurityStatus:
            return call.form == CallForm::ScalarIStructureO && call.inputCount == 0 &&
                   call.output != nullptr && capacity == kStatusAnswerBytes;
        default:
            return false;
    }
}

}  // namespace plat
