// CoreFoundation strings: conversion to Mac OS Roman and UTF-8 byte strings, the
// length-prefixed form, mutable strings, constants, reference counting and wiping.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CoreFoundation.h"
#include "corefoundation/cf_string.h"
#include "testing.h"

namespace {

// Releases a string at the end of a scope.
struct Owned {
    // Takes over exactly one reference, which may be null; the destructor then skips it, and the
    // caller must not release it again.
    explicit Owned(CFStringRef s) : ref(s) {}
    ~Owned() {
        if (ref)
            CFRelease(ref);
    }
    // Copying is deleted so that no two Owned objects release the same reference. With no move
    // constructor either, utf8String can hand one back only through C++17's guaranteed elision of
    // the returned temporary.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    CFStringRef ref;
};

// Wraps text read as UTF-8. Malformed text gives a null ref: tests that need a string check with
// ASSERT_NE, and Owned skips the release.
Owned utf8String(const std::string& text) {
    return Owned(
        CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8));
}

// ---- Conversion into the caller's buffer -----------------------------------------------------

struct ConversionCase {
    const char* name;
    std::string text;  // UTF-8
    CFStringEncoding encoding;
    // Size handed to CFStringGetCString, zero byte included; every case stays within the 80-byte
    // test buffer (cases use 32, 8, 7 and 0).
    CFIndex bufferSize;
    // What CFStringGetCString must return; bytes is compared only when this is true.
    bool converts;
    std::string bytes;  // what the buffer holds before the zero byte, when it converts
};

std::ostream& operator<<(std::ostream& out, const ConversionCase& c) {
    return out << c.name;
}

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, ConvertsWholeOrWritesNothing) {
    const ConversionCase& c = GetParam();
    Owned string = utf8String(c.text);
    ASSERT_NE(string.ref, nullptr);
    // Every byte starts as the 0xAA marker, so the checks below can tell which bytes the call
    // wrote.
    std::array<char, 80> buffer;
    buffer.fill('\xAA');
    Boolean converted = CFStringGetCString(string.ref, buffer.data(), c.bufferSize, c.encoding);
    ASSERT_EQ(bool(converted), c.converts);
    if (c.converts) {
        // Success must write exactly the expected bytes, then one zero byte, and leave the byte
        // after it as the marker. The call writes no further than the text needs.
        EXPECT_EQ(std::string(buffer.data(), c.bytes.size()), c.bytes);
        EXPECT_EQ(buffer[c.bytes.size()], '\0');
        EXPECT_EQ(buffer[c.bytes.size() + 1], '\xAA');
    } else {
        // A refused conversion must leave all 80 bytes as the marker, the zero byte included, so a
        // caller never sees a truncated or partly converted string.
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char b) { return b == '\xAA'; }))
            << "a failed conversion wrote into the buffer";
    }
}

// 31 bytes plus the zero byte fill a 32-byte buffer exactly; 32 bytes would need 33, which is why
// ThirtyTwoBytesDoNot is refused.
const std::string k31(31, 'p');
const std::string k32(32, 'p');
// Joins n copies of s; n of zero or less gives the empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The limit applies to the converted bytes, not the UTF-8 source. repeat("é", 31) is 62 UTF-8
// bytes but only 31 bytes once converted, which with the zero byte fits 32. In UTF-8, "Łódź" is
// 2+2+1+2 = 7 bytes; with the zero byte it fits 8 but not 7. Even empty text needs one byte for
// the zero, so a size of 0 fails.
INSTANTIATE_TEST_SUITE_P(
    MacRomanAndUtf8, Conversion,
    ::testing::Values(
        ConversionCase{"Empty", "", kCFStringEncodingMacRoman, 32, true, ""},
        ConversionCase{"Ascii", "hunter2", kCFStringEncodingMacRoman, 32, true, "hunter2"},
        ConversionCase{"AccentedLatin", "Müller café Ñ", kCFStringEncodingMacRoman, 32, true,
                       "M\x9Fller caf\x8E \x84"},
        ConversionCase{"EuroSign", "5€", kCFStringEncodingMacRoman, 32, true, "5\xDB"},
        ConversionCase{"AppleLogo", "\xEF\xA3\xBF", kCFStringEncodingMacRoman, 32, true, "\xF0"},
        ConversionCase{"IncrementSign", "\xE2\x88\x86", kCFStringEncodingMacRoman, 32, true,
                       "\xC6"},
        ConversionCase{"ThirtyOneBytesFit", k31, kCFStringEncodingMacRoman, 32, true, k31},
        ConversionCase{"ThirtyTwoBytesDoNot", k32, kCFStringEncodingMacRoman, 32, false, ""},
        ConversionCase{"TwoByteUtf8BecomesOneByte", repeat("é", 31), kCFStringEncodingMacRoman, 32,
                       true, std::string(31, '\x8E')},
        ConversionCase{"LetterWithoutMacRomanForm", "Łódź", kCFStringEncodingMacRoman, 32, false,
                       ""},
        ConversionCase{"PrivateUseOfTheCLibrary", "\xEE\x80\x9E", kCFStringEncodingMacRoman, 32,
                       false, ""},
        ConversionCase{"Emoji", "ok😀", kCFStringEncodingMacRoman, 32, false, ""},
        ConversionCase{"ZeroSizedBuffer", "", kCFStringEncodingMacRoman, 0, false, ""},
        ConversionCase{"Utf8Whole", "Łódź", kCFStringEncodingUTF8, 8, true, "Łódź"},
        ConversionCase{"Utf8NeedsRoomForZero", "Łódź", kCFStringEncodingUTF8, 7, false, ""},
        ConversionCase{"UnknownEncoding", "abc", 0x0500, 32, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every Mac OS Roman byte survives the way into a string and back; a few have fixed UTF-8 forms.
TEST(MacRoman, EveryByteRoundTrips) {
    // Byte 0 is skipped because it ends the C string. Each of the other 255 bytes must give a
    // one-character string that converts back to the same byte, so no two bytes can map to one
    // character.
    for (int byte = 1; byte < 256; ++byte) {
        const char in[2] = {char(byte), 0};
        Owned string(CFStringCreateWithCString(kCFAllocatorDefault, in, kCFStringEncodingMacRoman));
        ASSERT_NE(string.ref, nullptr) << byte;
        EXPECT_EQ(CFStringGetLength(string.ref), 1) << byte;
        // Two bytes: one for the character and one for the zero byte.
        char out[2] = {1, 1};
        ASSERT_TRUE(CFStringGetCString(string.ref, out, 2, kCFStringEncodingMacRoman)) << byte;
        EXPECT_EQ(out[0], in[0]) << byte;
    }
}

TEST(MacRoman, BytesReadAsTheirCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {{"\x8E", "é"},
                                                                    {"\x9F", "ü"},
                                                                    {"\xA7", "ß"},
                                                                    {"\xDB", "€"},
                                                                    {"\xC6", "\xE2\x88\x86"},
                                                                    {"\xF0", "\xEF\xA3\xBF"},
                                                                    {"\xBD", "Ω"}};
    for (const auto& [macRoman, utf8] : cases) {
        Owned string(CFStringCreateWithCString(kCFAllocatorDefault, macRoman.c_str(),
                                               kCFStringEncodingMacRoman));
        // Zero-filled, so the result is terminated. Eight bytes hold the longest expected UTF-8
        // here (three bytes) plus the zero byte.
        char out[8] = {};
        ASSERT_TRUE(CFStringGetCString(string.ref, out, sizeof out, kCFStringEncodingUTF8));
        // uint8_t first, so the failure message shows the byte as 0 to 255 rather than as a
        // negative char.
        EXPECT_EQ(std::string(out), utf8) << "Mac OS Roman byte " << int(uint8_t(macRoman[0]));
    }
}

TEST(CreateWithCString, RefusesMalformedUtf8AndUnknownEncodings) {
    // Each byte sequence must be refused as a whole: creation returns null rather than a string
    // built from the part that could be read.
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"})
        EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, bad, kCFStringEncodingUTF8),
                  nullptr);
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "abc", 0x0500), nullptr);
    // A null text pointer gives null instead of being read.
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, nullptr, kCFStringEncodingUTF8),
              nullptr);
}

TEST(GetLength, CountsCharactersNotBytes) {
    // The temporary Owned lives until the end of the full expression, so each string is released
    // only after its length has been read.
    EXPECT_EQ(CFStringGetLength(utf8String("").ref), 0);
    // Three characters from 1+3+4 = 8 UTF-8 bytes. The emoji counts once, so the length is in
    // characters and not in UTF-16 units.
    EXPECT_EQ(CFStringGetLength(utf8String("a€😀").ref), 3);
}

// ---- Mutable strings ---------------------------------------------------------------------

TEST(MutableString, AppendsCopies) {
    // A limit of 0 does not cap the length: the 22 characters appended below all go in.
    Owned text(CFStringCreateMutable(kCFAllocatorDefault, 0));
    Owned part = utf8String("Erase ");
    // The cast is needed because Owned holds a CFStringRef; appending needs the mutable type.
    CFStringAppend(CFMutableStringRef(text.ref), part.ref);
    CFStringAppend(CFMutableStringRef(text.ref), CFSTR("drive"));
    // The expected text shows the source read as it was before the append, doubling "Erase drive"
    // instead of running on.
    CFStringAppend(CFMutableStringRef(text.ref), text.ref);  // itself
    EXPECT_EQ(plat::stringText(text.ref), "Erase driveErase drive");
    // The appended string is unchanged, so appending copies its text and does not share or move
    // it.
    EXPECT_EQ(plat::stringText(part.ref), "Erase ");
}

TEST(MutableString, KeepsItsLengthLimit) {
    // The limit counts characters: "äbc" counts as 3 although ä takes two UTF-8 bytes.
    Owned text(CFStringCreateMutable(kCFAllocatorDefault, 5));
    CFStringAppend(CFMutableStringRef(text.ref), CFSTR("äbc"));
    CFStringAppend(CFMutableStringRef(text.ref), CFSTR("def"));  // would make 6: refused whole
    EXPECT_EQ(plat::stringText(text.ref), "äbc");
    // Brings the length to exactly 5, which is accepted, so the limit is inclusive.
    CFStringAppend(CFMutableStringRef(text.ref), CFSTR("de"));
    EXPECT_EQ(plat::stringText(text.ref), "äbcde");
    // A negative limit makes creation fail with null.
    EXPECT_EQ(CFStringCreateMutable(kCFAllocatorDefault, -1), nullptr);
}

TEST(MutableString, ImmutableStringsDoNotChange) {
    Owned fixed = utf8String("fixed");
    // Casting to the mutable type does not make a string mutable: appending to a created immutable
    // string or to a constant is ignored, without a crash.
    CFStringAppend(CFMutableStringRef(fixed.ref), CFSTR("!"));
    CFStringAppend(CFMutableStringRef(CFSTR("constant")), CFSTR("!"));
    EXPECT_EQ(plat::stringText(fixed.ref), "fixed");
    EXPECT_EQ(plat::stringText(CFSTR("constant")), "constant");
}

// ---- Length-prefixed form ----------------------------------------------------------------

TEST(PascalString, ConstantsAndBundleStringsHoldOneWhenTheTextFits) {
    // A single length byte holds at most 255, so 255 characters still have the form and 256 do
    // not.
    const std::string k255(255, 'x'), k256(256, 'x');
    Owned mutableString(CFStringCreateMutable(kCFAllocatorDefault, 0));
    CFStringAppend(CFMutableStringRef(mutableString.ref), CFSTR("Erase"));
    // Same text in both; only the second argument decides whether the string carries the
    // length-prefixed form.
    Owned fromBundle(plat::createString("Café €", true));
    Owned plain(plat::createString("Café €", false));
    // The literals are split so that a hex escape such as \x05 or \x06 cannot swallow the
    // following letters (E, C) as more hex digits. The mutable "Erase" has no form although the
    // constant "Erase" does, and "Łódź" has none because it has no Mac OS Roman form.
    const std::vector<std::pair<CFStringRef, std::optional<std::string>>> cases = {
        {CFSTR("Erase"), std::string("\x05"
                                     "Erase")},
        {CFSTR(""), std::string(1, '\0')},
        {fromBundle.ref, std::string("\x06"
                                     "Caf\x8E \xDB")},
        {CFStringMakeConstant(k255.c_str()), "\xFF" + k255},
        {CFStringMakeConstant(k256.c_str()), std::nullopt},
        {CFSTR("Łódź"), std::nullopt},
        {mutableString.ref, std::nullopt},
        {plain.ref, std::nullopt},
    };
    for (const auto& [string, expected] : cases) {
        ConstStr255Param form = CFStringGetPascalStringPtr(string, CFStringGetSystemEncoding());
        // value_or gives failure messages some text even when the string cannot be read.
        std::string text(plat::stringText(string).value_or("?"));
        if (!expected) {
            EXPECT_EQ(form, nullptr) << text;
            continue;
        }
        ASSERT_NE(form, nullptr) << text;
        // form[0] is the length byte; taking form[0] + 1 bytes compares the length byte together
        // with the text, up to 256 bytes for the 255-character case.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(form), form[0] + 1), *expected);
    }
    // Asking in UTF-8 gives null even for a constant that has the form in the system encoding.
    EXPECT_EQ(CFStringGetPascalStringPtr(CFSTR("Erase"), kCFStringEncodingUTF8), nullptr);
    // The expected forms above are Mac OS Roman bytes, which holds only while this is the system
    // encoding.
    EXPECT_EQ(CFStringGetSystemEncoding(), kCFStringEncodingMacRoman);
}

// ---- Constants, reference counting and bad references ------------------------------------

TEST(Constants, AreInternedAndOutliveReleases) {
    // The same literal gives the same pointer, and different text a different one.
    CFStringRef first = CFSTR("Interned");
    EXPECT_EQ(CFSTR("Interned"), first);
    EXPECT_NE(CFSTR("Other"), first);
    // Two releases with no retain leave the constant readable: releasing does not free a constant.
    CFRelease(first);
    CFRelease(first);
    EXPECT_EQ(plat::stringText(first), "Interned");
}

TEST(Constants, AreTheSameFromEveryThread) {
    std::vector<CFStringRef> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CFSTR("Shared between threads"); });
    for (auto& t : threads) t.join();
    for (CFStringRef s : seen) EXPECT_EQ(s, CFSTR("Shared between threads"));
}

TEST(ReferenceCounting, TheLastReleaseFreesTheString) {
    // A null allocator is accepted; the reference count starts at one.
    CFStringRef string = CFStringCreateWithCString(nullptr, "counted", kCFStringEncodingUTF8);
    CFRetain(string);
    CFRelease(string);
    // The retain raised the count to two, so one release must leave the string alive.
    EXPECT_EQ(CFStringGetLength(string), 7) << "freed while a reference was left";
    CFRelease(string);
    // The freed reference is refused, not followed.
    char buffer[16];
    EXPECT_EQ(CFStringGetLength(string), 0);
    EXPECT_FALSE(CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8));
}

TEST(BadReferences, GiveNothingAndDoNotCrash) {
    int notAString = 0;
    char buffer[8] = "intact";
    // A null pointer, a pointer to an int, and the all-ones address. Each must be answered with
    // the empty result rather than followed.
    for (CFStringRef bad : {CFStringRef(nullptr), reinterpret_cast<CFStringRef>(&notAString),
                            reinterpret_cast<CFStringRef>(intptr_t(-1))}) {
        EXPECT_EQ(CFStringGetLength(bad), 0);
        EXPECT_FALSE(CFStringGetCString(bad, buffer, sizeof buffer, kCFStringEncodingUTF8));
        EXPECT_EQ(CFStringGetPascalStringPtr(bad, kCFStringEncodingMacRoman), nullptr);
        // Appending to a bad reference must do nothing.
        CFStringAppend(CFMutableStringRef(bad), CFSTR("x"));
    }
    // None of the failed calls above wrote into the buffer.
    EXPECT_STREQ(buffer, "intact");
    EXPECT_EQ(CFStringMakeConstant(nullptr), nullptr);
    Owned valid = utf8String("x");
    // A valid string with a null buffer is refused rather than written.
    EXPECT_FALSE(CFStringGetCString(valid.ref, nullptr, 8, kCFStringEncodingUTF8));
}

// ---- Wiping ------------------------------------------------------------------------------

// Every block of password storage given back, with whether it was all zero at that moment.
struct Released {
    // Address handed to the observer; it is only compared and never read after the release.
    const char* block;
    bool wiped;
};
// Filled by recordRelease and cleared in SetUp, so each test sees only the releases made during
// that test.
std::vector<Released> released;

// Checks every byte at the moment of release; a zero-sized block counts as wiped, because all_of
// is true on an empty range.
void recordRelease(const void* block, std::size_t size) {
    const char* storage = static_cast<const char*>(block);
    released.push_back(
        {storage, std::all_of(storage, storage + size, [](char c) { return c == 0; })});
}

class Wiping : public ::testing::Test {
  protected:
    void SetUp() override {
        released.clear();
        plat::testing::observeReleasedSecrets(recordRelease);
    }
    // Removes the observer, so later tests do not record into this vector.
    void TearDown() override { plat::testing::observeReleasedSecrets(nullptr); }

    // True only if the block was released and was all zeros then; a block that was never released
    // gives false.
    static bool releasedWiped(const char* block) {
        auto it = std::find_if(released.begin(), released.end(),
                               [block](const Released& r) { return r.block == block; });
        return it != released.end() && it->wiped;
    }
};

TEST_F(Wiping, AFreedStringGivesBackOnlyZeros) {
    CFStringRef password = CFStringCreateWithCString(nullptr, "hunter2", kCFStringEncodingUTF8);
    // The address is taken before the release and afterwards is only compared with the recorded
    // blocks.
    const char* storage = plat::stringText(password)->data();
    CFRelease(password);
    EXPECT_TRUE(releasedWiped(storage)) << "the text's storage was not given back wiped";
    // Every block released during the test must be zeros, not just the text's.
    for (const Released& r : released) EXPECT_TRUE(r.wiped);
}

TEST_F(Wiping, AGrowingStringWipesWhatItLeaves) {
    Owned text(CFStringCreateMutable(nullptr, 0));
    CFStringAppend(CFMutableStringRef(text.ref), CFSTR("correct horse"));
    // Storage of the first 13 characters. Ten appends of 15 characters bring the text to 163, and
    // the ASSERT requires that this moved it.
    const char* before = plat::stringText(text.ref)->data();
    for (int i = 0; i < 10; ++i)
        CFStringAppend(CFMutableStringRef(text.ref), CFSTR(" battery staple"));
    ASSERT_NE(plat::stringText(text.ref)->data(), before) << "the storage did not grow";
    EXPECT_TRUE(releasedWiped(before)) << "the old storage was not given back wiped";
    // The text was copied into the new storage before the old storage was wiped.
    EXPECT_EQ(plat::stringText(text.ref)->substr(0, 13), "correct horse");
}

}  // namespace
