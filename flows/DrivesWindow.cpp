#include "flows/DrivesWindow.h"

#include <ata/drive_description.h>
#include <ata/security_word.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "flows/LocalizedText.h"
#include "flows/UnlockCommand.h"

namespace {

// The localized text for key, in UTF-8.
std::string LocalizedUtf8(CFStringRef key) {
    CFStringRef text = CopyLocalizedText(key);
    char buffer[1024];
    if (!CFStringGetCString(text, buffer, sizeof(buffer), kCFStringEncodingUTF8))
        buffer[0] = '\0';
    CFRelease(text);
    return buffer;
}

// The localized text for key with ^0, ^1, ... (at most once each) replaced by the values
// given, in their order.
std::string FormatText(CFStringRef key, std::initializer_list<std::string> values) {
    std::string text = LocalizedUtf8(key);
    int index = 0;
    for (const std::string& value : values) {
        const char marker[] = {'^', char('0' + index++), '\0'};
        std::size_t at = text.find(marker);
        if (at != std::string::npos)
            text.replace(at, 2, value);
    }
    return text;
}

// A text field of the drive record: up to its first zero byte, or the whole field.
std::string RecordText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

bool Has(UInt16 word, UInt16 bit) {
    return (word & bit) != 0;
}

// "500.1 GB (500107862016 bytes)": decimal gigabytes, one decimal (rounded), and the exact count.
std::string CapacityText(std::uint64_t bytes) {
    std::uint64_t tenths = (bytes + 50000000) / 100000000;
    char whole[32];
    char count[32];
    std::snprintf(whole, sizeof(whole), "%" PRIu64 "%s%u", tenths / 10,
                  LocalizedUtf8(kDecimalMarkKey).c_str(), unsigned(tenths % 10));
    std::snprintf(count, sizeof(count), "%" PRIu64, bytes);
    return FormatText(kDriveCapacityKey, {whole, count});
}

// An estimate word (89 or 90) in words: about, more than (the format's largest), or none.
std::string EstimateText(UInt16 word) {
    plat::EraseEstimate estimate = plat::eraseEstimate(word);
    if (!estimate.known())
        return LocalizedUtf8(kDriveEstimateNoneKey);
    return FormatText(estimate.longer ? kDriveEstimateMoreKey : kDriveEstimateAboutKey,
                      {std::to_string(estimate.minutes)});
}

// The security state in words: whether a password is set, locked, attempts used up, frozen.
std::string StateText(UInt16 word) {
    namespace bits = plat::security_word;
    std::string state = LocalizedUtf8(!Has(word, bits::kEnabled) ? kDriveNoPasswordKey
                                      : Has(word, bits::kLocked) ? kDriveLockedKey
                                                                 : kDrivePasswordUnlockedKey);
    if (Has(word, bits::kCountExpired))
        state += ", " + LocalizedUtf8(kDriveAttemptsUsedUpKey);
    if (Has(word, bits::kFrozen))
        state += ", " + LocalizedUtf8(kDriveFrozenKey);
    return state;
}

// One drive's block of lines: its name, model, serial and capacity; its state; its level and
// whether enhanced erase is offered; both erase estimates.
std::string DriveBlock(const DescribedDrive& drive) {
    namespace bits = plat::security_word;
    const std::string name = drive.name;
    if (drive.result != 0)
        return FormatText(kDriveNotReadKey, {name});
    const DriveRecord& record = drive.record;
    std::uint64_t capacity;
    std::memcpy(&capacity, record.capacityBytes, sizeof(capacity));
    std::string block =
        FormatText(kDriveHeadingKey,
                   {name, RecordText(record.model, sizeof(record.model)),
                    RecordText(record.serial, sizeof(record.serial)), CapacityText(capacity)});
    const UInt16 word = record.securityState;
    if (!Has(word, bits::kSupported))
        return block + "\n" + LocalizedUtf8(kDriveNoSecurityKey);
    block += "\n" + StateText(word) + "\n";
    if (Has(word, bits::kEnabled))
        block += LocalizedUtf8(Has(word, bits::kLevelMaximum) ? kDriveLevelMaximumKey
                                                              : kDriveLevelHighKey) +
                 "; ";
    block += LocalizedUtf8(Has(word, bits::kEnhancedEraseSupported) ? kDriveEnhancedOfferedKey
                                                                    : kDriveEnhancedNotOfferedKey);
    block += "\n" + FormatText(kDriveEraseTimesKey, {EstimateText(record.eraseTimeWord),
                                                     EstimateText(record.enhancedEraseTimeWord)});
    return block;
}

// The window's text: one block per drive, a blank line between them.
std::string DrivesText() {
    DescribedDrive drives[kMaxDriveFailures];
    UInt32 count = 0;
    io_iterator_t iterator = 0;
    kern_return_t result = MyFindATASecurityDevices(&iterator);
    if (result == 0) {
        result = DescribeATASecurityDevices(iterator, drives, kMaxDriveFailures, &count);
        IOObjectRelease(iterator);
    }
    if (count == 0)
        return LocalizedUtf8(kDrivesNoneFoundKey);
    std::string text;
    for (UInt32 i = 0; i < count; ++i) text += (i > 0 ? "\n\n" : "") + DriveBlock(drives[i]);
    return text;
}

}  // namespace

void ShowDrivesWindow() {
    const ControlID textID = {kControlSignature, kDrivesTextID};
    ControlRef control = nullptr;
    GetControlByID(global.drivesWindow, &textID, &control);
    if (control != nullptr) {
        CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, DrivesText().c_str(),
                                                     kCFStringEncodingUTF8);
        SetControlData(control, kControlEntireControl, kControlStaticTextCFStringTag, sizeof(text),
                       &text);
        CFRelease(text);
    }
    HideWindow(global.mainWindow);
    ShowWindow(global.drivesWindow);
}

OSStatus DrivesWindowCommandHandler(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof(command),
                      nullptr, &command);
    if (command.commandID != kHICommandCancel)
        return eventNotHandledErr;
    HideWindow(global.drivesWindow);
    ShowWindow(global.mainWindow);
    FocusPasswordField(global.mainWindow);
    return noErr;
}
