/*
 * Packs a DriveDescription into the fixed 80-byte record, copying each field to its offset in host
 * byte order.
 */
#include "ata/drive_record.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

void putText(DriveRecord& record, std::size_t offset, std::size_t size, const std::string& text) {
    // Copies at most the field's size and adds no terminator, so a 40-character model fills its
    // field with no zero byte.
    std::memcpy(record.data() + offset, text.data(), std::min(size, text.size()));
}

template <class Number>
void putNumber(DriveRecord& record, std::size_t offset, Number value) {
    // The width follows the argument's type, so the capacity takes 8 bytes and each word 2.
    std::memcpy(record.data() + offset, &value, sizeof value);
}

}  // namespace

DriveRecord driveRecord(const DriveDescription& description) {
    // Zeroing first pads short text with zeros and leaves bytes 74-79 zero.
    DriveRecord record{};
    putText(record, 0, kDriveRecordModelBytes, description.model);
    putText(record, kDriveRecordSerialOffset, kDriveRecordSerialBytes, description.serial);
    putNumber(record, kDriveRecordCapacityOffset, description.capacityBytes);
    putNumber(record, kDriveRecordSecurityOffset, description.securityWord);
    putNumber(record, kDriveRecordEraseTimeOffset, description.eraseTimeWord);
    putNumber(record, kDriveRecordEnhancedTimeOffset, description.enhancedEraseTimeWord);
    return record;
}

}  // namespace plat
