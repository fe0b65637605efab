// The one form and the sizes each bridge selector is accepted in. Every bridge driver checks a
// method call here before it acts on the drive; a call of any other shape, and any other
// selector, is refused with kIOReturnBadArgument.
//
//   selector  command                 form                      in             out capacity
//   --------  ----------------------  ------------------------  -------------  ------------
//   0         test                    scalarI_scalarO           0 scalars      0
//   1         unlock                  structureI_structureO     32 bytes       0
//                                     or structureI_structureO  34 bytes [1]   0
//                                     or scalarI_scalarO        1 scalar [2]   0
//   2         mount                   scalarI_scalarO           0 scalars      0
//   3         unlock and mount        structureI_structureO     32 bytes       0
//   4         security status         scalarI_structureO        0 scalars      12 bytes
//   5         set password            structureI_structureO     32 bytes       0
//                                     or structureI_structureO  34 bytes [3]   0
//   6         disable password        structureI_structureO     32 bytes       0
//   7         erase prepare           scalarI_scalarO           0 scalars      0
//                                     or structureI_structureO  32 bytes       0
//   8         erase unit              scalarI_scalarO           0 scalars      0
//                                     or scalarI_scalarO        1 scalar [4]   0
//   9         describe drive          scalarI_structureO        0 scalars      80 bytes [5]
//
// A null output count counts as a capacity of 0; the 32-byte input and the 12-byte and 80-byte
// outputs must come with a buffer. Erase prepare's 32 bytes are the master password block the erase
// unit that follows is to send, for a driver that holds none of its own (the status answer's
// kStatusEraseNeedsMasterPassword); without them the driver erases with its own.
//
// [1] Unlock's 34 bytes are a control word (2 bytes, little-endian) and then the 32-byte block:
// bit 0 (kUnlockMasterIdentifier) says the block is the master password (ATA SECURITY UNLOCK
// word 0 bit 0), every other bit must be 0.
//
// [2] Unlock's scalar is the control word alone, and it must be kUnlockMasterIdentifier: unlock
// with the master password the driver holds, given to it by the person (the status answer's
// kStatusHoldsGivenMasterPassword). A driver that holds none answers kZTReturnNeedsMasterPassword
// and sends nothing.
//
// [3] Set password's 34 bytes are a control word (2 bytes, little-endian) and then the 32-byte
// block: bit 8 (kSetPasswordMaximumLevel) asks for security level maximum, every other bit must
// be 0. The 32-byte block alone sets level high. Every driver takes both 34-byte forms (the
// simulated bridge, and the SAT driver through its call translation); passwordInput takes either
// form apart.
//
// [4] Erase unit's one scalar is a control word: bit 1 (kEraseEnhanced) asks for the enhanced
// erase (ATA SECURITY ERASE UNIT data word 0 bit 1), every other bit must be 0. Without the
// scalar the erase is the normal one. The scalar comes in the input array (inputCount 1).
//
// [5] Describe drive answers with the drive record of ata/drive_record.h: what IDENTIFY DEVICE
// says of the drive, read afresh; nothing else is sent to it. A driver that cannot read it fails
// the call (kIOReturnUnsupported where it cannot describe drives at all).
#pragma once

#include <cstdint>

#include "ata/drive_record.h"
#include "ata/security_status.h"
#include "bridge_commands.h"
#include "bridge_driver.h"

namespace plat {

inline constexpr std::uint32_t kPasswordBlockBytes = 32;
inline constexpr std::uint32_t kStatusAnswerBytes = kSecurityStatusSize;
inline constexpr std::uint32_t kDescribeAnswerBytes = kDriveRecordSize;
inline constexpr std::uint32_t kSetPasswordLevelBytes = 2 + kPasswordBlockBytes;
inline constexpr std::uint16_t kSetPasswordMaximumLevel = 0x0100;
inline constexpr std::uint32_t kUnlockMasterBytes = 2 + kPasswordBlockBytes;
inline constexpr std::uint16_t kUnlockMasterIdentifier = 0x0001;
inline constexpr std::uint16_t kEraseEnhanced = 0x0002;

// Whether the call has the form and sizes its selector is accepted in (false for any other
// selector); a 34-byte set password or unlock only when its control word has no bit but
// kSetPasswordMaximumLevel, or kUnlockMasterIdentifier; unlock's one scalar only when it is
// kUnlockMasterIdentifier; an erase unit's scalar only when it has no bit but kEraseEnhanced.
bool hasCallShape(const MethodCall& call);

// Whether an erase unit whose shape has been checked asks for the enhanced erase.
bool asksEnhancedErase(const MethodCall& call);

// The input of a set password or unlock whose shape has been checked, taken apart: the control
// word (0 for the 32-byte block alone) and the block.
struct PasswordInput {
    std::uint16_t control;
    const std::uint8_t* block;  // kPasswordBlockBytes
};
PasswordInput passwordInput(const MethodCall& call);

// Whether a call whose shape has been checked is unlock's scalar form: the unlock with the
// master password the driver holds.
bool unlocksWithGivenMaster(const MethodCall& call);

}  // namespace plat
