// The machine description: what a full document sets, the defaults, the passwords' Mac OS
// Roman form, the codes, and the errors of unusable documents.
#include "machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "bridge/simulated_machine.h"

namespace {

using ::testing::HasSubstr;

// Every document goes through the same file name, so the expected messages below can rely on the
// "machine.json:" prefix that the parser puts in front of each problem.
plat::MachineSpec parse(const std::string& text) {
    return plat::parseMachine(text, "machine.json");
}

// Returns the message of a rejected document, or "(accepted)" when parsing succeeds, so a document
// that should fail still gives a readable HasSubstr mismatch rather than passing silently;
// exceptions of other types are not caught here and fail the test.
std::string errorOf(const std::string& text) {
    try {
        plat::parseMachine(text, "machine.json");
    } catch (const plat::MachineError& e) {
        return e.what();
    }
    return "(accepted)";
}

// Each value sits at or near an edge: ticks at 4294967295, the largest accepted, a negative
// eraseSeconds, and codes given both as hex strings and as decimal numbers.
TEST(MachineDescription, FullDocumentSetsEveryField) {
    plat::MachineSpec m = parse(R"({
        "ticks": 4294967295, "front": false, "commandLog": "/tmp/bus.log",
        "stateFile": "/tmp/state.json", "language": "de", "mpCreateTaskError": -29294,
        "iokit": {"masterPortError": "0xe00002be", "noMatchingDictionary": true,
                  "matchingError": 3758097090, "nullIterator": true},
        "bridges": [{"name": "left", "password": "secret", "security": "unlocked",
                     "attemptsLeft": 2, "eraseTime": 65535, "eraseSeconds": -0.5,
                     "statusLength": 3, "fail": {"class": 1, "4": "0xE00002D8"}}]
    })");
    // 4294967295 is 2^32 − 1, the top of the ticks range; 4294967296 is refused among the unusable
    // documents.
    EXPECT_EQ(m.ticks, 4294967295u);
    EXPECT_FALSE(m.front);
    EXPECT_EQ(m.commandLog, "/tmp/bus.log");
    EXPECT_EQ(m.stateFile, "/tmp/state.json");
    EXPECT_EQ(m.language, "de");
    EXPECT_EQ(m.mpCreateTaskError, -29294);
    // The code arrives as the string "0xe00002be" and must come out equal to the named
    // kIOReturnNoResources constant.
    EXPECT_EQ(m.masterPortError, kIOReturnNoResources);
    EXPECT_TRUE(m.noMatchingDictionary);
    // 3758097090 is 0xE00002C2 in decimal; a number above the signed range still lands on the
    // negative kern_return_t constant.
    EXPECT_EQ(m.matchingError, kIOReturnBadArgument);
    EXPECT_TRUE(m.nullIterator);
    ASSERT_EQ(m.bridges.size(), 1u);
    const plat::BridgeSpec& b = m.bridges[0];
    EXPECT_EQ(b.name, "left");
    EXPECT_TRUE(b.hasPassword);
    EXPECT_EQ(b.security, "unlocked");
    EXPECT_EQ(b.attemptsLeft, 2);
    EXPECT_EQ(b.eraseTime, 65535);
    // eraseSeconds accepts negative numbers; the unusable-document cases show that only its type
    // is checked.
    EXPECT_DOUBLE_EQ(b.eraseSeconds, -0.5);
    EXPECT_EQ(b.statusLength, 3);
    // fail maps an operation key to a code: "class" takes a plain integer, "4" a hex string, and
    // keys left out, such as "open", are absent rather than stored as zero.
    EXPECT_EQ(b.fail.at("class"), 1);
    EXPECT_EQ(b.fail.at("4"), kIOReturnNotReady);
    EXPECT_EQ(b.fail.count("open"), 0u);
}

// An empty object is a valid machine: front defaults to true, the other flags to false, codes to 0
// and strings to empty.
TEST(MachineDescription, EmptyDocumentIsAMachineWithoutBridges) {
    plat::MachineSpec m = parse("{}");
    EXPECT_EQ(m.ticks, 0u);
    EXPECT_TRUE(m.front);
    EXPECT_TRUE(m.commandLog.empty());
    EXPECT_TRUE(m.stateFile.empty());
    EXPECT_TRUE(m.language.empty());
    EXPECT_EQ(m.masterPortError, 0);
    EXPECT_FALSE(m.noMatchingDictionary);
    EXPECT_EQ(m.matchingError, 0);
    EXPECT_FALSE(m.nullIterator);
    EXPECT_TRUE(m.bridges.empty());
}

// Defaults depend on position and on the password: names are "bridge" plus the array index,
// security defaults to "locked" with a password and "disabled" without, and an explicit "frozen"
// is kept either way, even with no password.
TEST(MachineDescription, BridgeDefaultsFollowThePassword) {
    plat::MachineSpec m = parse(R"({"bridges": [{}, {"password": "pw"}, {"security": "frozen"},
                                                {"password": "pw", "security": "frozen"}]})");
    ASSERT_EQ(m.bridges.size(), 4u);
    const char* names[] = {"bridge0", "bridge1", "bridge2", "bridge3"};
    const char* security[] = {"disabled", "locked", "frozen", "frozen"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.bridges[i].name, names[i]);
        EXPECT_EQ(m.bridges[i].security, security[i]);
        // Only bridges 1 and 3 were given a password, which is exactly the odd indexes.
        EXPECT_EQ(m.bridges[i].hasPassword, i % 2 == 1);
        EXPECT_EQ(m.bridges[i].attemptsLeft, 5);
        EXPECT_EQ(m.bridges[i].statusLength, 12);
        EXPECT_TRUE(m.bridges[i].fail.empty());
    }
    // Without a password the 32-byte field stays all zero.
    EXPECT_EQ(m.bridges[0].password, (std::array<std::uint8_t, 32>{}));
}

struct PasswordCase {
    const char* utf8;  // as a JSON string literal's content
    std::vector<std::uint8_t> roman;
};

class PasswordForm : public ::testing::TestWithParam<PasswordCase> {};

// The UTF-8 text is pasted into a JSON string, converted to Mac OS Roman, and compared with a
// 32-byte array holding the expected bytes followed by zeros; hasPassword is set even for the
// empty password.
TEST_P(PasswordForm, IsStoredInMacRomanZeroPadded) {
    plat::MachineSpec m =
        parse(std::string(R"({"bridges": [{"password": ")") + GetParam().utf8 + "\"}]}");
    std::array<std::uint8_t, 32> expected{};
    std::copy(GetParam().roman.begin(), GetParam().roman.end(), expected.begin());
    EXPECT_EQ(m.bridges.at(0).password, expected);
    EXPECT_TRUE(m.bridges.at(0).hasPassword);
}

// The last two cases test the 32-byte limit from both sides of the conversion: 31 ASCII digits
// fit, and 31 two-byte UTF-8 characters take 62 bytes of input but only 31 after conversion, so
// the limit counts Mac OS Roman bytes.
INSTANTIATE_TEST_SUITE_P(
    Passwords, PasswordForm,
    ::testing::Values(PasswordCase{"caf\u00e9 \u20ac", {'c', 'a', 'f', 0x8e, ' ', 0xdb}},
                      PasswordCase{"", {}},
                      // The increment sign and the Apple logo, as the utility converts them.
                      PasswordCase{"\u2206\uf8ff", {0xc6, 0xf0}},
                      PasswordCase{"0123456789012345678901234567890",
                                   {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
                                    '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1',
                                    '2', '3', '4', '5', '6', '7', '8', '9', '0'}},
                      // 31 characters of two UTF-8 bytes each are 31 Mac OS Roman bytes.
                      PasswordCase{"\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc"
                                   "\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc"
                                   "\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc"
                                   "\u00fc",
                                   std::vector<std::uint8_t>(31, 0x9f)}));

struct CodeCase {
    const char* json;
    kern_return_t code;
};

class CodeForm : public ::testing::TestWithParam<CodeCase> {};

// Codes may be a decimal from -2147483648 to 4294967295 or a 0x hex string in either case, and the
// signed and unsigned forms of one bit pattern agree; for example 3758097122 − 4294967296 =
// −536870174, and both are 0xE00002E2.
TEST_P(CodeForm, IsRead32Bit) {
    plat::MachineSpec m =
        parse(std::string(R"({"iokit": {"matchingError": )") + GetParam().json + "}}");
    EXPECT_EQ(m.matchingError, GetParam().code);
}

// "0xffffffff" fills all 32 bits and reads back as -1, and "-2147483648" keeps the lowest signed
// value as the pattern 0x80000000.
INSTANTIATE_TEST_SUITE_P(Codes, CodeForm,
                         ::testing::Values(CodeCase{"0", 0}, CodeCase{"\"0x1\"", 1},
                                           CodeCase{"\"0xe00002e2\"", kIOReturnNotPermitted},
                                           CodeCase{"\"0XE00002E2\"", kIOReturnNotPermitted},
                                           CodeCase{"3758097122", kIOReturnNotPermitted},
                                           CodeCase{"-536870174", kIOReturnNotPermitted},
                                           CodeCase{"-2147483648", kern_return_t(0x80000000)},
                                           CodeCase{"\"0xffffffff\"", -1}));

struct BadDocument {
    const char* text;
    const char* message;  // a fragment of the error
};

// gtest uses this overload to print a failing case as its document text instead of the struct's
// raw bytes.
void PrintTo(const BadDocument& d, std::ostream* os) {
    *os << d.text;
}

class UnusableDescription : public ::testing::TestWithParam<BadDocument> {};

// Each bad document must throw MachineError whose message contains the fragment; the fragments
// follow the form "file: path: problem", with nested paths such as bridges[1].speed and
// bridges[0].fail.10.
TEST_P(UnusableDescription, IsRefusedNamingFileFieldAndProblem) {
    EXPECT_THAT(errorOf(GetParam().text), HasSubstr(GetParam().message));
}

// Syntax errors give line and column counted over the text's newlines, while other errors name the
// dotted field path; unknown keys are refused inside iokit, each bridge and fail too. A code
// string needs the 0x prefix ("12" fails) and at most eight hex digits ("0x123456789" fails), and
// 1.0 is refused though whole. capacityBytes runs from 512 to 144115188075855360, which is 2^57 −
// 512 or (2^48 − 1) × 512, so 2^57 = 144115188075855872 fails the range and 1000 fails as not a
// multiple of 512. A default name such as "bridge0" counts when checking for duplicates.
INSTANTIATE_TEST_SUITE_P(
    Documents, UnusableDescription,
    ::testing::Values(
        BadDocument{"{", "machine.json: line 1, column 2: syntax error"},
        BadDocument{"{\n\"ticks\": 1,\n\"front\": tru, \"x\": 1\n}",
                    "machine.json: line 3, column"},
        BadDocument{"{\n\"ticks\": 1e999}",
                    "machine.json: line 2, column 14: number overflow parsing '1e999'"},
        BadDocument{"[]", "machine.json: expected a JSON object at the top level"},
        BadDocument{R"({"colour": 1})", "machine.json: colour: unknown field"},
        BadDocument{R"({"iokit": {"nullIterators": true}})",
                    "machine.json: iokit.nullIterators: unknown field"},
        BadDocument{R"({"iokit": []})", "machine.json: iokit: expected an object"},
        BadDocument{R"({"bridges": [{}, {"speed": 1}]})",
                    "machine.json: bridges[1].speed: unknown field"},
        BadDocument{R"({"bridges": [{"fail": {"10": 1}}]})",
                    "machine.json: bridges[0].fail.10: unknown field"},
        BadDocument{R"({"ticks": -1})",
                    "machine.json: ticks: expected an integer from 0 to "
                    "4294967295"},
        BadDocument{R"({"ticks": 4294967296})", "ticks: expected an integer from 0 to"},
        BadDocument{R"({"ticks": 1.5})", "ticks: expected an integer from 0 to"},
        BadDocument{R"({"ticks": "1"})", "ticks: expected an integer from 0 to"},
        BadDocument{R"({"front": 1})", "machine.json: front: expected true or false"},
        BadDocument{R"({"commandLog": ""})", "commandLog: expected a file path"},
        BadDocument{R"({"stateFile": 7})", "stateFile: expected a string"},
        BadDocument{R"({"language": "../de"})", "language: expected a language code"},
        BadDocument{R"({"mpCreateTaskError": true})", "mpCreateTaskError: expected a 32-bit code"},
        BadDocument{R"({"iokit": {"masterPortError": "0x1g"}})",
                    "iokit.masterPortError: expected a 32-bit code"},
        BadDocument{R"({"iokit": {"masterPortError": "0x123456789"}})",
                    "iokit.masterPortError: expected a 32-bit code"},
        BadDocument{R"({"iokit": {"masterPortError": "12"}})",
                    "iokit.masterPortError: expected a 32-bit code"},
        BadDocument{R"({"iokit": {"matchingError": 4294967296}})",
                    "iokit.matchingError: expected an integer from -2147483648 to 4294967295"},
        BadDocument{R"({"iokit": {"matchingError": 1.0}})",
                    "iokit.matchingError: expected a 32-bit code"},
        BadDocument{R"({"iokit": {"nullIterator": "yes"}})",
                    "iokit.nullIterator: expected true or false"},
        BadDocument{R"({"bridges": {}})", "machine.json: bridges: expected an array"},
        BadDocument{R"({"bridges": [1]})", "machine.json: bridges[0]: expected an object"},
        BadDocument{R"({"bridges": [{}, {"security": "open"}]})",
                    "machine.json: bridges[1].security: expected one of disabled, locked, "
                    "unlocked, frozen"},
        BadDocument{R"({"bridges": [{"security": "locked"}]})",
                    "bridges[0].security: locked needs a password"},
        BadDocument{R"({"bridges": [{"security": "unlocked"}]})",
                    "bridges[0].security: unlocked needs a password"},
        BadDocument{R"({"bridges": [{"password": "x", "security": "disabled"}]})",
                    "bridges[0].security: disabled means the drive has no password"},
        BadDocument{R"({"bridges": [{"password": "012345678901234567890123456789012"}]})",
                    "bridges[0].password: is 33 bytes in Mac OS Roman; a drive password has at "
                    "most 32"},
        BadDocument{R"({"bridges": [{"password": "\ud83d\ude00"}]})",
                    "bridges[0].password: has a character without a Mac OS Roman form"},
        BadDocument{R"({"bridges": [{"password": "a\u0000b"}]})",
                    "bridges[0].password: contains a zero character"},
        BadDocument{R"({"bridges": [{"attemptsLeft": 6}]})",
                    "bridges[0].attemptsLeft: expected an integer from 0 to 5"},
        BadDocument{R"({"bridges": [{"eraseTime": 65536}]})",
                    "bridges[0].eraseTime: expected an integer from 0 to 65535"},
        BadDocument{R"({"bridges": [{"eraseSeconds": "2"}]})",
                    "bridges[0].eraseSeconds: expected a number"},
        BadDocument{R"({"bridges": [{"statusLength": 13}]})",
                    "bridges[0].statusLength: expected an integer from 0 to 12"},
        BadDocument{R"({"bridges": [{"name": "a b"}]})",
                    "bridges[0].name: must not contain blanks"},
        BadDocument{R"({"bridges": [{"name": ""}]})", "bridges[0].name: expected a non-empty name"},
        BadDocument{R"({"bridges": [{}, {"name": "bridge0"}]})",
                    "bridges[1].name: \"bridge0\" is already the name of another bridge"},
        BadDocument{R"({"bridges": [{"fail": {"open": true}}]})",
                    "bridges[0].fail.open: expected a 32-bit code"},
        BadDocument{R"({"bridges": [{"capacityBytes": 1000}]})",
                    "bridges[0].capacityBytes: expected a whole number of 512-byte sectors"},
        BadDocument{R"({"bridges": [{"capacityBytes": 0}]})",
                    "bridges[0].capacityBytes: expected an integer from 512 to "
                    "144115188075855360"},
        BadDocument{R"({"bridges": [{"capacityBytes": 144115188075855872}]})",
                    "bridges[0].capacityBytes: expected an integer from 512 to "
                    "144115188075855360"},
        BadDocument{R"({"bridges": [{"level": "medium"}]})",
                    "bridges[0].level: expected one of high, maximum"},
        BadDocument{R"({"bridges": [{"enhancedErase": 1}]})",
                    "bridges[0].enhancedErase: expected true or false"},
        BadDocument{R"({"bridges": [{"enhancedEraseSeconds": true}]})",
                    "bridges[0].enhancedEraseSeconds: expected a number"},
        BadDocument{R"({"bridges": [{"enhancedEraseTime": 32768}]})",
                    "bridges[0].enhancedEraseTime: expected an integer from 0 to 32767"}));

// The fields the drive list shows: capacity, enhanced erase and its estimate, the level.
TEST(MachineDescription, IdentifyFieldsAreRead) {
    // The first bridge shows the defaults: zero capacity, no enhanced erase, time 0 and not the
    // maximum level; the second gives 500107862016 bytes, which is 976773168 × 512, a whole number
    // of sectors, and 32767, the top of the enhancedEraseTime range.
    plat::MachineSpec m = parse(R"({"bridges": [{}, {"capacityBytes": 500107862016,
        "enhancedErase": true, "enhancedEraseTime": 32767, "enhancedEraseSeconds": 7.5,
        "level": "maximum"}]})");
    ASSERT_EQ(m.bridges.size(), 2u);
    EXPECT_EQ(m.bridges[0].capacityBytes, 0u);
    EXPECT_FALSE(m.bridges[0].enhancedErase);
    EXPECT_EQ(m.bridges[0].enhancedEraseTime, 0);
    EXPECT_FALSE(m.bridges[0].maximumLevel);
    EXPECT_EQ(m.bridges[1].capacityBytes, 500107862016u);
    EXPECT_TRUE(m.bridges[1].enhancedErase);
    EXPECT_EQ(m.bridges[1].enhancedEraseTime, 32767);
    EXPECT_TRUE(m.bridges[1].maximumLevel);
    // How long an enhanced erase takes: the normal erase's time unless given.
    EXPECT_FALSE(m.bridges[0].enhancedEraseSeconds.has_value());
    // enhancedEraseSeconds is optional, so an unset value stays empty instead of 0, and the set
    // one compares directly with 7.5.
    EXPECT_EQ(m.bridges[1].enhancedEraseSeconds, 7.5);
}

TEST(MachineDescription, ErrorNamesTheFileItWasGiven) {
    try {
        // The path passed in, not "machine.json", prefixes the message, and null for a boolean
        // gets the same error as any other wrong type.
        plat::parseMachine(R"({"front": null})", "/home/me/drives.json");
        // Reached only if parsing returns instead of throwing.
        FAIL() << "accepted";
    } catch (const plat::MachineError& e) {
        EXPECT_STREQ(e.what(), "/home/me/drives.json: front: expected true or false");
    }
}

// machine() is process-wide state; this test expects it empty on entry, so an earlier test that
// installs a machine without resetting it would break this check.
TEST(MachineDescription, InstalledMachineIsTheOneInForce) {
    EXPECT_TRUE(plat::machine().bridges.empty());
    // installMachine replaces the whole spec, so machine() then returns the new ticks and bridge
    // list.
    plat::installMachine(parse(R"({"ticks": 99, "bridges": [{"name": "x"}]})"));
    EXPECT_EQ(plat::machine().ticks, 99u);
    ASSERT_EQ(plat::machine().bridges.size(), 1u);
    EXPECT_EQ(plat::machine().bridges[0].name, "x");
    // Installing a default MachineSpec puts back the empty machine, so tests that run afterwards
    // find no bridges.
    plat::installMachine(plat::MachineSpec{});
    EXPECT_TRUE(plat::machine().bridges.empty());
}

}  // namespace
