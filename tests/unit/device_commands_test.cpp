// The bridge command functions: each sends its own selector with its own shape, and hands the
// driver's status back unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "device/DeviceDiscovery.h"
#include "device/ZTCommands.h"
#include "support/machine_setup.h"
#include "support/run_utility.h"
#include "testing.h"

namespace {

using zt::test::blockHex;

// Opens a connection to the one simulated device, runs body on it, closes and releases all.
void withConnection(const std::function<void(io_connect_t)>& body) {
    // ASSERT_* in this void helper returns from it alone, so a failed lookup skips body and the
    // final counts, and the test still records the failure.
    io_iterator_t iterator = 0;
    ASSERT_EQ(MyFindATASecurityDevices(&iterator), 0);
    // Only the first service is taken; each machine installed in these tests has one bridge, which
    // logs as bridge0.
    io_service_t service = IOIteratorNext(iterator);
    ASSERT_NE(service, 0u);
    io_connect_t connection = 0;
    ASSERT_EQ(IOServiceOpen(service, mach_task_self_, 0, &connection), 0);
    body(connection);
    // The connection is closed, then the service and iterator are released, before the counts. A
    // command that leaves an object unreleased or a connection open fails the test here.
    IOServiceClose(connection);
    IOObjectRelease(service);
    IOObjectRelease(iterator);
    EXPECT_EQ(plat::testing::outstandingObjects(), 0u);
    EXPECT_EQ(plat::testing::openConnections(), 0u);
}

// The last "cmd" line of the bus log.
std::string lastCommandLine() {
    // Scans the log one line at a time and keeps the last line starting with "cmd ", so only the
    // most recent command is compared. For example, "cmd a\nx" keeps "cmd a": at start 6 no
    // newline is found, the line is "x", and start jumps to 7, ending the loop.
    std::string log = plat::testing::busLog();
    std::string last;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        std::string line = log.substr(start, end - start);
        // rfind with position 0 can only match at the very start, so this is a starts-with test.
        if (line.rfind("cmd ", 0) == 0)
            last = line;
        // A final line without a newline gives npos: substr takes the rest of the log, and start
        // moves to its end.
        start = end == std::string::npos ? log.size() : end + 1;
    }
    return last;
}

// One row per command: the call to make, the selector it must log, whether the 32-byte block is
// its input, and the output size logged as out=.
struct CommandCase {
    const char* name;
    // Every row shares one signature, and each lambda ignores the arguments its command does not
    // use.
    std::function<kern_return_t(io_connect_t, const UInt8*, SecurityStatus*)> send;
    int selector;
    bool carriesBlock;
    // Expected output size: 12 for status, 80 for describe drive, 0 for the rest.
    int capacity;
};

// gtest finds this overload when printing the parameter, so failure messages show the case's name
// instead of its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandShape : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandShape, SendsItsSelectorWithItsShapeOnly) {
    const CommandCase& c = GetParam();
    // An unlocked drive whose password is the block: every command is accepted.
    zt::test::installMachine(
        {{"bridges", {{{"password", "pw"}, {"security", "unlocked"}, {"eraseSeconds", 0}}}}});
    // Aggregate initialisation zeroes the other 30 bytes, and "pw" matches the installed password.
    UInt8 block[32] = {'p', 'w'};
    SecurityStatus status;
    withConnection([&](io_connect_t connection) {
        // Erase unit is preceded by its prepare. Prepare's log line comes first, so
        // lastCommandLine still sees the erase.
        if (c.selector == 8)
            ZTCmdPrepareSecureErase(connection);  // erase unit needs it
        EXPECT_EQ(c.send(connection, block, &status), 0) << c.name;
        // Commands that take the block must log blockHex("pw") for it; the others log "-" for no
        // input.
        std::string in = c.carriesBlock ? blockHex("pw") : "-";
        // For unlock this expects "cmd bridge0 1 in=" followed by the block's hex, then " out=0 ->
        // 0x00000000".
        EXPECT_EQ(lastCommandLine(), "cmd bridge0 " + std::to_string(c.selector) + " in=" + in +
                                         " out=" + std::to_string(c.capacity) + " -> 0x00000000");
    });
}

// Ten rows with selectors 0 to 9, one per command function.
INSTANTIATE_TEST_SUITE_P(
    AllTen, CommandShape,
    testing::Values(
        CommandCase{"test",
                    [](io_connect_t k, const UInt8*, SecurityStatus*) { return ZTCmdTest(k); }, 0,
                    false, 0},
        CommandCase{
            "unlock",
            [](io_connect_t k, const UInt8* b, SecurityStatus*) { return ZTCmdUnlock(k, b); }, 1,
            true, 0},
        CommandCase{
            "mount",
            [](io_connect_t k, const UInt8*, SecurityStatus*) { return ZTCmdMountDrive(k); }, 2,
            false, 0},
        CommandCase{"unlock and mount",
                    [](io_connect_t k, const UInt8* b, SecurityStatus*) {
                        return ZTCmdUnlockAndMount(k, b);
                    },
                    3, true, 0},
        CommandCase{"status",
                    [](io_connect_t k, const UInt8*, SecurityStatus* s) {
                        return ZTCmdGetSecurityStatus(k, s);
                    },
                    4, false, 12},
        CommandCase{"set password",
                    [](io_connect_t k, const UInt8* b, SecurityStatus*) {
                        return ZTCmdSetSecurityPassword(k, b);
                    },
                    5, true, 0},
        CommandCase{"disable password",
                    [](io_connect_t k, const UInt8* b, SecurityStatus*) {
                        return ZTCmdDisableSecurityPassword(k, b);
                    },
                    6, true, 0},
        CommandCase{"erase prepare",
                    [](io_connect_t k, const UInt8*, SecurityStatus*) {
                        return ZTCmdPrepareSecureErase(k);
                    },
                    7, false, 0},
        CommandCase{
            "erase unit",
            [](io_connect_t k, const UInt8*, SecurityStatus*) { return ZTCmdSecureEraseUnit(k); },
            8, false, 0},
        CommandCase{"describe drive",
                    [](io_connect_t k, const UInt8*, SecurityStatus*) {
                        // The record is discarded; this row checks only the logged shape and the
                        // return code.
                        DriveRecord record;
                        return ZTCmdDescribeDrive(k, &record);
                    },
                    9, false, 80}));

// Describe drive fills the record with what the drive's IDENTIFY data says, in the record's
// fields.
TEST(Commands, DescribeDriveFillsTheRecord) {
    zt::test::installMachine({{"bridges",
                               {{{"name", "left"},
                                 {"password", "pw"},
                                 {"security", "locked"},
                                 {"level", "maximum"},
                                 {"enhancedErase", true},
                                 {"eraseTime", 0x12},
                                 {"enhancedEraseTime", 0x345},
                                 {"capacityBytes", 500107862016}}}}});
    DriveRecord record;
    // 0xA5 in every byte makes a field the command leaves unwritten, or a reserved byte not
    // zeroed, show up instead of passing as a chance zero.
    std::memset(&record, 0xA5, sizeof(record));
    withConnection(
        [&](io_connect_t connection) { EXPECT_EQ(ZTCmdDescribeDrive(connection, &record), 0); });
    // strnlen stops at 40 and 20 bytes, so a field filled to its end with no NUL is still read
    // within bounds.
    EXPECT_EQ(std::string(record.model, strnlen(record.model, 40)), "ZANTREL SIMULATED DISK");
    EXPECT_EQ(std::string(record.serial, strnlen(record.serial, 20)), "left");
    std::uint64_t capacity;
    // The eight bytes are copied into a local integer and read in host byte order.
    std::memcpy(&capacity, record.capacityBytes, 8);
    EXPECT_EQ(capacity, 500107862016u);
    EXPECT_EQ(record.securityState, 0x0127);  // supported, enabled, locked, enhanced, maximum
    // The mask drops the word's top bit, so only the time value is compared.
    EXPECT_EQ(record.eraseTimeWord & 0x7fff, 0x12);
    EXPECT_EQ(record.enhancedEraseTimeWord & 0x7fff, 0x345);
    for (UInt8 byte : record.reserved) EXPECT_EQ(byte, 0);
}

// Set password with its level: the control word (bit 8 for maximum) before the block, and the
// level is the drive's afterwards.
TEST(Commands, SetPasswordAtLevelPutsTheControlWordBeforeTheBlock) {
    // A fresh machine each pass, so the password set at one level does not carry into the other.
    for (Boolean maximum : {false, true}) {
        zt::test::installMachine({{"bridges", {{{"security", "disabled"}}}}});
        UInt8 block[32] = {'n', 'e', 'w'};
        withConnection([&](io_connect_t connection) {
            EXPECT_EQ(ZTCmdSetSecurityPasswordAtLevel(connection, block, maximum), 0);
            // Bit 8 of the 16-bit word, sent low byte first, gives the bytes 00 01, hence "0001";
            // without it, "0000".
            EXPECT_EQ(lastCommandLine(),
                      "cmd bridge0 5 in=" + std::string(maximum ? "0001" : "0000") +
                          blockHex("new") + " out=0 -> 0x00000000");
            SecurityStatus status{};
            ASSERT_EQ(ZTCmdGetSecurityStatus(connection, &status), 0);
            EXPECT_EQ(status.securityState, maximum ? 0x0103 : 0x0003);
        });
    }
}

// Unlock with the master password: the control word with the identifier bit (bit 0) before the
// block, which the drive takes as its master password.
TEST(Commands, UnlockWithMasterPasswordPutsTheIdentifierBeforeTheBlock) {
    zt::test::installMachine(
        {{"bridges",
          {{{"password", "user"}, {"masterPassword", "boss"}, {"security", "locked"}}}}});
    UInt8 block[32] = {'b', 'o', 's', 's'};
    withConnection([&](io_connect_t connection) {
        EXPECT_EQ(ZTCmdUnlockWithMasterPassword(connection, block), 0);
        // Bit 0 of the word, low byte first, gives 01 00, so the log shows "0100" before the
        // block.
        EXPECT_EQ(lastCommandLine(),
                  "cmd bridge0 1 in=0100" + blockHex("boss") + " out=0 -> 0x00000000");
        SecurityStatus status{};
        ASSERT_EQ(ZTCmdGetSecurityStatus(connection, &status), 0);
        EXPECT_EQ(status.securityState, 0x0003) << "unlocked";
    });
}

// The enhanced erase unit: one scalar, the control word with bit 1; only a drive that offers
// the enhanced erase carries it out.
TEST(Commands, EnhancedEraseUnitSendsTheControlWordAsItsOneScalar) {
    for (bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        zt::test::installMachine({{"bridges",
                                   {{{"password", "user"},
                                     {"security", "locked"},
                                     {"enhancedErase", offered},
                                     {"eraseSeconds", 0}}}}});
        // A drive that does not offer the enhanced erase refuses it with kIOReturnUnsupported.
        const kern_return_t expected = offered ? 0 : kIOReturnUnsupported;
        char code[16];
        // Formats the code as the bus log does, eight lowercase hex digits.
        std::snprintf(code, sizeof code, "0x%08x", unsigned(expected));
        withConnection([&](io_connect_t connection) {
            ASSERT_EQ(ZTCmdPrepareSecureErase(connection), 0);
            EXPECT_EQ(ZTCmdSecureEraseUnitEnhanced(connection), expected);
            // Bit 1 as a four-byte scalar, low byte first, logs as "02000000". The line is the
            // same whether the command is carried out or refused.
            EXPECT_EQ(lastCommandLine(), "cmd bridge0 8 in=02000000 out=0 -> " + std::string(code));
            SecurityStatus status{};
            ASSERT_EQ(ZTCmdGetSecurityStatus(connection, &status), 0);
            // erased: supported, no password; refused: still locked with its password
            EXPECT_EQ(status.securityState, offered ? 0x0021 : 0x0007);
        });
    }
}

// Thirty-one 'x' bytes and a zero: the log must hold all 32 bytes, so the zero must not end the
// block early.
TEST(Commands, PasswordBlockOf31BytesTravelsWholeWithItsZeroByte) {
    zt::test::installMachine({{"bridges", {{{"password", std::string(31, 'x')}}}}});
    UInt8 block[32] = {};
    std::memset(block, 'x', 31);
    withConnection([&](io_connect_t connection) {
        EXPECT_EQ(ZTCmdUnlock(connection, block), 0);
        EXPECT_EQ(lastCommandLine(),
                  "cmd bridge0 1 in=" + blockHex(std::string(31, 'x')) + " out=0 -> 0x00000000");
    });
}

TEST(Commands, ShortStatusAnswerLeavesTheCallersOtherBytesAlone) {
    // statusLength 4 makes the simulated driver answer with only 4 of the 12 status bytes.
    zt::test::installMachine({{"bridges", {{{"eraseTime", 0x1234}, {"statusLength", 4}}}}});
    SecurityStatus status;
    std::memset(&status, 0xA5, sizeof(status));
    withConnection([&](io_connect_t connection) {
        EXPECT_EQ(ZTCmdGetSecurityStatus(connection, &status), 0);
    });
    // The test expects secureEraseTime within the first four bytes, the only ones answered.
    EXPECT_EQ(status.secureEraseTime, 0x1234);
    const UInt8* bytes = reinterpret_cast<const UInt8*>(&status);
    // Bytes 4 to 11 must keep the 0xA5 fill: a short answer writes nothing past its length.
    for (int i = 4; i < 12; ++i) EXPECT_EQ(bytes[i], 0xA5) << "byte " << i;
}

TEST(Commands, DriverCodesComeBackBitForBit) {
    // Codes with the top bit set, a small positive one and -1. Each must come back exactly, not
    // mapped to another code.
    const kern_return_t codes[] = {kern_return_t(0xE00002E2), kern_return_t(0x80000001), 1, -1};
    for (kern_return_t code : codes) {
        char hex[16];
        // Through unsigned, -1 formats as "0xffffffff", the form the fail table takes.
        std::snprintf(hex, sizeof hex, "0x%08x", unsigned(code));
        zt::test::installMachine(
            {{"bridges", {{{"fail", {{"2", hex}, {"4", hex}, {"8", hex}, {"9", hex}}}}}}});
        SecurityStatus status;
        DriveRecord record;
        withConnection([&](io_connect_t connection) {
            EXPECT_EQ(ZTCmdMountDrive(connection), code);
            EXPECT_EQ(ZTCmdGetSecurityStatus(connection, &status), code);
            EXPECT_EQ(ZTCmdSecureEraseUnit(connection), code);
            EXPECT_EQ(ZTCmdDescribeDrive(connection, &record), code);
        });
    }
}

}  // namespace
