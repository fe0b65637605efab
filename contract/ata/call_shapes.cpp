/*
 * Decides whether a method call has the one shape its selector is accepted in, and takes accepted
 * inputs apart. hasCallShape switches on the selector and falls through, so a selector's extra
 * forms are tried in its own case and its plain form is checked by a case shared with other
 * selectors. passwordInput, unlocksWithGivenMaster and asksEnhancedErase read the input without
 * checking it, so they rely on hasCallShape having accepted the call first.
 */
#include "ata/call_shapes.h"

namespace plat {

namespace {

// A 34-byte call: a control word with no bit but those allowed, then the block.
bool hasControlWord(const MethodCall& call, std::uint16_t allowed) {
    // The null check comes first because passwordInput dereferences the input; 34 bytes are the
    // 2-byte control word and the 32-byte block.
    if (call.input == nullptr || call.inputCount != 2 + kPasswordBlockBytes)
        return false;
    // With allowed 0x0100, a control word of 0x0101 leaves 0x0001 and is refused.
    return (passwordInput(call).control & ~allowed) == 0;
}

}  // namespace

PasswordInput passwordInput(const MethodCall& call) {
    const auto* bytes = static_cast<const std::uint8_t*>(call.input);
    if (call.inputCount == kPasswordBlockBytes)
        return {0, bytes};
    // Little-endian: bytes 0x00, 0x01 give 0x0100, the maximum-level bit.
    return {std::uint16_t(bytes[0] | bytes[1] << 8), bytes + 2};
}

bool unlocksWithGivenMaster(const MethodCall& call) {
    return call.selector == kZTCmdUnlock && call.form == CallForm::ScalarIScalarO;
}

bool asksEnhancedErase(const MethodCall& call) {
    // Only the one-scalar form carries a control word; without it the erase is the normal one.
    return call.inputCount == 1 && (*static_cast<const int*>(call.input) & kEraseEnhanced);
}

bool hasCallShape(const MethodCall& call) {
    // A null output count counts as a capacity of 0.
    std::uint32_t capacity = call.outputCount ? *call.outputCount : 0;
    switch (call.selector) {
        case kZTCmdPrepareSecureErase:
            if (call.form == CallForm::StructureIStructureO)
                return call.input != nullptr && call.inputCount == kPasswordBlockBytes &&
                       capacity == 0;
            // Erase prepare's scalar form falls to erase unit's case, whose test is false for
            // selector 7, and so on to the shared no-input scalar check.
            [[fallthrough]];
        case kZTCmdSecureEraseUnit:
            if (call.selector == kZTCmdSecureEraseUnit && call.form == CallForm::ScalarIScalarO &&
                call.inputCount == 1)
                return call.input != nullptr &&
                       (*static_cast<const int*>(call.input) & ~int(kEraseEnhanced)) == 0 &&
                       capacity == 0;
            [[fallthrough]];
        case kZTCmdTest:
        case kZTCmdMountDrive:
            return call.form == CallForm::ScalarIScalarO && call.inputCount == 0 && capacity == 0;
        case kZTCmdSetSecurityPassword:
            if (call.form == CallForm::StructureIStructureO &&
                call.inputCount == kSetPasswordLevelBytes)
                return hasControlWord(call, kSetPasswordMaximumLevel) && capacity == 0;
            // Set password's 32-byte form passes the unlock-only tests and ends at the shared
            // 32-byte block check.
            [[fallthrough]];
        case kZTCmdUnlock:
            if (call.selector == kZTCmdUnlock && call.form == CallForm::ScalarIScalarO)
                return call.input != nullptr && call.inputCount == 1 &&
                       *static_cast<const int*>(call.input) == kUnlockMasterIdentifier &&
                       capacity == 0;
            if (call.selector == kZTCmdUnlock && call.form == CallForm::StructureIStructureO &&
                call.inputCount == kUnlockMasterBytes)
                return hasControlWord(call, kUnlockMasterIdentifier) && capacity == 0;
            [[fallthrough]];
        case kZTCmdUnlockAndMount:
        case kZTCmdDisableSecurityPassword:
            return call.form == CallForm::StructureIStructureO && call.input != nullptr &&
                   call.inputCount == kPasswordBlockBytes && capacity == 0;
        case kZTCmdGetSecurityStatus:
            return call.form == CallForm::ScalarIStructureO && call.inputCount == 0 &&
                   call.output != nullptr && capacity == kStatusAnswerBytes;
        case kZTCmdDescribeDrive:
            return call.form == CallForm::ScalarIStructureO && call.inputCount == 0 &&
                   call.output != nullptr && capacity == kDescribeAnswerBytes;
        default:
            return false;
    }
}

}  // namespace plat
