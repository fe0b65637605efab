// The two data items that cross the bridge connection: the password block and the security
// status record.
#pragma once

#include <MacTypes.h>

#include <cstddef>

// The password as the drive takes it: Mac OS Roman bytes, a zero byte, zeros to the end.
constexpr std::size_t kPasswordBlockSize = 32;

// The bridge's answer to the status query.
//
//   bytes  field            meaning
//   0-1    securityState    the drive's security status word as it gives it, host order (its
//                           bits: ata/security_word.h; a bridge that garbles it can only make
//                           the opening check say too much or too little)
//   2-3    secureEraseTime  the drive's erase estimate in units of two minutes, host order
//   4-5    enhancedEraseTime  the drive's enhanced erase estimate in units of two minutes, host
//                           order (read only where word 0's enhanced erase bit is set)
//   6-7    (bridge's own)   not interpreted
//   8      driverFlags      the driver's own word on the drive: whether an erase needs a master
//                           password from the utility, whether it holds one the person gave
//                           (ata/security_status.h)
//   9-11   (bridge's own)   not interpreted
struct SecurityStatus {
    UInt16 securityState;
    UInt16 secureEraseTime;
    UInt16 enhancedEraseTime;
    UInt8 reserved1[2];
    UInt8 driverFlags;
    UInt8 reserved2[3];
};
static_assert(sizeof(SecurityStatus) == 12);
static_assert(offsetof(SecurityStatus, secureEraseTime) == 2);
static_assert(offsetof(SecurityStatus, enhancedEraseTime) == 4);
static_assert(offsetof(SecurityStatus, driverFlags) == 8);
