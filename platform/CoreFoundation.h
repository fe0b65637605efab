// CoreFoundation, as far as the utility uses it: reference-counted strings, their conversion to
// zero-terminated and length-prefixed byte strings, the main bundle and its localized strings,
// and the matching dictionary that IOKit consumes.
#pragma once

#include <cstdint>

#include "MacTypes.h"

typedef const void* CFTypeRef;
typedef long CFIndex;
typedef UInt32 CFStringEncoding;
typedef const struct CFStringObject* CFStringRef;
typedef struct CFStringObject* CFMutableStringRef;
typedef const struct CFDictionaryObject* CFDictionaryRef;
typedef struct CFDictionaryObject* CFMutableDictionaryRef;
typedef struct CFBundleObject* CFBundleRef;
typedef const struct CFAllocatorObject* CFAllocatorRef;

constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
constexpr CFStringEncoding kCFStringEncodingMacRoman = 0;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

// A constant string for a literal; it lives for the whole run and ignores CFRelease.
CFStringRef CFStringMakeConstant(const char* utf8);
#define CFSTR(literal) CFStringMakeConstant("" literal "")

// Adds one reference to any object.
CFTypeRef CFRetain(CFTypeRef object);
// Drops one reference; the last one frees the object (a string's storage is wiped first).
void CFRelease(CFTypeRef object);

// A new, empty mutable string; maxLength 0 means no limit.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef allocator, CFIndex maxLength);
// A new string from a zero-terminated byte string in the given encoding, or null.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cString,
                                      CFStringEncoding encoding);
// Appends a copy of appended to the end of the mutable string.
void CFStringAppend(CFMutableStringRef theString, CFStringRef appended);
// The number of characters (Unicode code points) in the string.
CFIndex CFStringGetLength(CFStringRef theString);
// Converts the whole string into buffer with a terminating zero byte; false, converting
// nothing usable, when it does not fit bufferSize or a character has no form in encoding.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);
// The system's default encoding (Mac OS Roman).
CFStringEncoding CFStringGetSystemEncoding();
// A length-prefixed form held inside the string object, or null when it holds none.
ConstStr255Param CFStringGetPascalStringPtr(CFStringRef theString, CFStringEncoding encoding);

// The application's own bundle.
CFBundleRef CFBundleGetMainBundle();
// The localized text for key from the named table (null: the default table), or a copy of
// value when the table lacks the key. The caller owns the result.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                        CFStringRef tableName);
