// The 80-byte drive record of selector 9 (describe drive): what a drive says about itself in its
// IDENTIFY DEVICE data, as every driver answers it, for the utility's Drives window.
//
//   bytes  content                       from IDENTIFY
//   -----  ----------------------------  ------------------------------------------------------
//   0-39   model                         words 27-46: the printable ASCII text, no spaces at
//                                        either end, zero-padded
//   40-59  serial number                 words 10-19: the same
//   60-67  capacity in bytes (u64)       the sectors of words 60-61 or 100-103 times the
//                                        logical sector's size (ata/drive_description.h)
//   68-69  security status               word 128 as it stands
//   70-71  erase time                    word 89 as it stands (either format)
//   72-73  enhanced erase time           word 90 as it stands (either format)
//   74-79  reserved                      zero
//
// Every number is in the host's byte order, as the status answer's are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ata/drive_description.h"

namespace plat {

inline constexpr std::size_t kDriveRecordSize = 80;
inline constexpr std::size_t kDriveRecordModelBytes = 40;
inline constexpr std::size_t kDriveRecordSerialBytes = 20;
inline constexpr std::size_t kDriveRecordSerialOffset = 40;
inline constexpr std::size_t kDriveRecordCapacityOffset = 60;
inline constexpr std::size_t kDriveRecordSecurityOffset = 68;
inline constexpr std::size_t kDriveRecordEraseTimeOffset = 70;
inline constexpr std::size_t kDriveRecordEnhancedTimeOffset = 72;

using DriveRecord = std::array<std::uint8_t, kDriveRecordSize>;

// The record of a description; a model or serial longer than its field is cut to it.
DriveRecord driveRecord(const DriveDescription& description);

}  // namespace plat
