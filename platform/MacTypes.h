// Basic scalar types and status codes of the desktop platform, as the utility's code uses them.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::uint8_t UInt8;
typedef std::int8_t SInt8;
typedef std::uint16_t UInt16;
typedef std::int16_t SInt16;
typedef std::uint32_t UInt32;
typedef std::int32_t SInt32;
typedef std::int64_t SInt64;
typedef unsigned char Boolean;
typedef std::int32_t OSStatus;
typedef std::int16_t OSErr;
typedef std::uint32_t FourCharCode;
typedef FourCharCode OSType;
typedef std::size_t ByteCount;
typedef std::uint32_t OptionBits;
typedef unsigned char Str255[256];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStr255Param;
typedef char** Handle;
typedef void* Ptr;
typedef double EventTimeout;
typedef double EventTimerInterval;

enum : OSStatus {
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
    fnfErr = -43,
    eventNotHandledErr = -9874,
    eventLoopTimedOutErr = -9875,
    errUnknownControl = -30584,
    errDataNotSupported = -30585,
    errInvalidWindowRef = -5600,
    coreFoundationUnknownErr = -4960,
    kIBCarbonRuntimeCantFindNibFile = -10960,
    kIBCarbonRuntimeObjectNotOfRequestedType = -10961,
    kIBCarbonRuntimeCantFindObject = -10962,
};

// Four-character codes written as in the platform's sources: 'ok  ' and so on.
constexpr FourCharCode FOUR_CHAR_CODE(const char (&s)[5]) {
    return (FourCharCode(std::uint8_t(s[0])) << 24) | (FourCharCode(std::uint8_t(s[1])) << 16) |
           (FourCharCode(std::uint8_t(s[2])) << 8) | FourCharCode(std::uint8_t(s[3]));
}
