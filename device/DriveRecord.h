// The third data item that crosses the bridge connection: the drive record of describe drive,
// what the drive says about itself in its IDENTIFY DEVICE data.
#pragma once

#include <MacTypes.h>

#include <cstddef>

// The bridge's answer to describe drive.
//
//   bytes  field                  meaning
//   0-39   model                  the drive's model, printable ASCII, zero-padded (no zero
//                                 byte when it fills the field)
//   40-59  serial                 its serial number, the same
//   60-67  capacityBytes          its capacity in bytes, host order (not aligned: read it
//                                 with memcpy)
//   68-69  securityState          the security status word as the drive gives it, host order
//                                 (its bits: ata/security_word.h)
//   70-71  eraseTimeWord          the erase estimate word as the drive gives it, host order
//   72-73  enhancedEraseTimeWord  the enhanced erase's, the same
//   74-79  (reserved)             zero
struct DriveRecord {
    char model[40];
    char serial[20];
    UInt8 capacityBytes[8];
    UInt16 securityState;
    UInt16 eraseTimeWord;
    UInt16 enhancedEraseTimeWord;
    UInt8 reserved[6];
};
static_assert(sizeof(DriveRecord) == 80);
static_assert(offsetof(DriveRecord, serial) == 40);
static_assert(offsetof(DriveRecord, capacityBytes) == 60);
static_assert(offsetof(DriveRecord, securityState) == 68);
static_assert(offsetof(DriveRecord, eraseTimeWord) == 70);
static_assert(offsetof(DriveRecord, enhancedEraseTimeWord) == 72);
