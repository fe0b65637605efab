// The one translation of the Mac calling convention: each selector in its shape reaches its
// named operation with the caller's block and delivers what the operation gave; a call of any
// other shape reaches nothing at all.
#include "sat/call_translation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ata/call_shapes.h"

namespace {

using plat::CallForm;
using plat::MethodCall;
using namespace plat::sat;

// A drive service that records the operations that reach it.
class RecordingService : public DriveService {
  public:
    std::vector<DriveInfo> drives() const override { return {{"/dev/zt-t", "", ""}}; }
    kern_return_t open(std::size_t, std::uint32_t, SessionId* session) override {
        *session = 7;
        return kIOReturnSuccess;
    }
    void close(SessionId) override {}
    kern_return_t test(SessionId s) override { return record("test", s, nullptr); }
    kern_return_t status(SessionId s, SecurityStatusRecord& status) override {
        for (std::size_t i = 0; i < status.size(); ++i) status[i] = std::uint8_t(0xa0 + i);
        return record("status", s, nullptr);
    }
    kern_return_t unlock(SessionId s, const PasswordBlock& b, PasswordKind kind) override {
        return record(kind == PasswordKind::Master ? "unlock master" : "unlock", s, &b);
    }
    kern_return_t unlockWithGivenMaster(SessionId s) override {
        return record("unlock given master", s, nullptr);
    }
    kern_return_t unlockAndMount(SessionId s, const PasswordBlock& b) override {
        return record("unlockAndMount", s, &b);
    }
    kern_return_t setPassword(SessionId s, const PasswordBlock& b, SecurityLevel level) override {
        return record(level == SecurityLevel::Maximum ? "setPassword maximum" : "setPassword", s,
                      &b);
    }
    kern_return_t disablePassword(SessionId s, const PasswordBlock& b) override {
        return record("disablePassword", s, &b);
    }
    kern_return_t mount(SessionId s) override { return record("mount", s, nullptr); }
    kern_return_t erasePrepare(SessionId s, const PasswordBlock* master,
                               std::uint32_t& eraseTimeoutMs) override {
        eraseTimeoutMs = 99;
        return record("erasePrepare", s, master);
    }
    kern_return_t eraseUnit(SessionId s, EraseMode mode) override {
        return record(mode == EraseMode::Enhanced ? "eraseUnit enhanced" : "eraseUnit", s, nullptr);
    }
    kern_return_t describe(std::size_t drive, plat::DriveDescription& d) override {
        describedDrive = drive;
        d.model = "MODEL";
        d.serial = "SERIAL";
        d.capacityBytes = 0x0102030405060708;
        d.securityWord = 0x0123;
        d.eraseTimeWord = 0x4567;
        d.enhancedEraseTimeWord = 0x89ab;
        return record("describe", 0, nullptr);
    }

    std::vector<std::string> reached;
    std::size_t describedDrive = 0;
    SessionId session = 0;
    std::vector<std::uint8_t> block;  // the block of the last operation given one
    kern_return_t answer = kIOReturnSuccess;

  private:
    kern_return_t record(const char* operation, SessionId s, const PasswordBlock* b) {
        reached.push_back(operation);
        session = s;
        block.clear();
        if (b)
            block.assign(*b, *b + kPasswordBlockSize);
        return answer;
    }
};

struct Translation {
    const char* name;
    CallForm form;
    int selector;
    std::uint32_t inputCount;
    std::uint32_t capacity;
    const char* operation;  // null: refused, reaching nothing
    bool withBlock = false;
};

void PrintTo(const Translation& c, std::ostream* os) {
    *os << c.name;
}

class Translate : public testing::TestWithParam<Translation> {};

TEST_P(Translate, ReachesItsOperationOrNothing) {
    const Translation& c = GetParam();
    for (kern_return_t answer : {kIOReturnSuccess, kIOReturnNotPermitted}) {
        RecordingService service;
        service.answer = answer;
        std::uint8_t input[64];
        for (int i = 0; i < 64; ++i) input[i] = std::uint8_t(i + 1);
        std::uint8_t output[64] = {};
        std::uint32_t count = c.capacity;
        MethodCall call{c.form,
                        c.selector,
                        c.inputCount ? input : nullptr,
                        c.inputCount,
                        c.capacity ? output : nullptr,
                        &count};
        kern_return_t code = translateCall(service, 5, call);
        if (!c.operation) {
            EXPECT_EQ(code, kIOReturnBadArgument);
            EXPECT_TRUE(service.reached.empty());
            EXPECT_EQ(count, 0u);
            continue;
        }
        EXPECT_EQ(code, answer);
        EXPECT_EQ(service.reached, std::vector<std::string>{c.operation});
        EXPECT_EQ(service.session, 5u);
        EXPECT_EQ(service.block, c.withBlock ? std::vector<std::uint8_t>(input, input + 32)
                                             : std::vector<std::uint8_t>{});
        // Only a successful status delivers, its 12 bytes.
        const bool delivers = c.selector == kZTCmdGetSecurityStatus && answer == kIOReturnSuccess;
        EXPECT_EQ(count, delivers ? 12u : 0u);
        if (delivers) {
            EXPECT_EQ(output[0], 0xa0);
            EXPECT_EQ(output[11], 0xab);
        }
        EXPECT_EQ(output[delivers ? 12 : 0], 0);  // nothing written past what was delivered
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Translate,
    testing::Values(
        Translation{"Test", CallForm::ScalarIScalarO, 0, 0, 0, "test"},
        Translation{"Unlock", CallForm::StructureIStructureO, 1, 32, 0, "unlock", true},
        Translation{"Mount", CallForm::ScalarIScalarO, 2, 0, 0, "mount"},
        Translation{"UnlockAndMount", CallForm::StructureIStructureO, 3, 32, 0, "unlockAndMount",
                    true},
        Translation{"Status", CallForm::ScalarIStructureO, 4, 0, 12, "status"},
        Translation{"SetPassword", CallForm::StructureIStructureO, 5, 32, 0, "setPassword", true},
        Translation{"DisablePassword", CallForm::StructureIStructureO, 6, 32, 0, "disablePassword",
                    true},
        Translation{"ErasePrepare", CallForm::ScalarIScalarO, 7, 0, 0, "erasePrepare"},
        Translation{"ErasePrepareWithTheMaster", CallForm::StructureIStructureO, 7, 32, 0,
                    "erasePrepare", true},
        Translation{"EraseUnit", CallForm::ScalarIScalarO, 8, 0, 0, "eraseUnit"},
        Translation{"SelectorNine", CallForm::ScalarIScalarO, 9, 0, 0, nullptr},
        Translation{"SelectorTen", CallForm::ScalarIStructureO, 10, 0, 80, nullptr},
        Translation{"DescribeDriveWithAShortRecord", CallForm::ScalarIStructureO, 9, 0, 79,
                    nullptr},
        Translation{"UnlockWithAShortBlock", CallForm::StructureIStructureO, 1, 31, 0, nullptr},
        Translation{"DisableWithALongBlock", CallForm::StructureIStructureO, 6, 33, 0, nullptr},
        Translation{"StatusWithAShortAnswer", CallForm::ScalarIStructureO, 4, 0, 11, nullptr},
        Translation{"ErasePrepareWithAShortMaster", CallForm::StructureIStructureO, 7, 31, 0,
                    nullptr},
        Translation{"EraseUnitWithAnOutput", CallForm::ScalarIScalarO, 8, 0, 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Describe drive reads the drive the connection is open on, by its index, not the session; the
// description comes back as the 80-byte drive record, and only from a success.
TEST(Translate, DescribeDriveDeliversTheRecordOfTheConnectionsDrive) {
    for (kern_return_t answer : {kIOReturnSuccess, kIOReturnNotResponding}) {
        RecordingService service;
        service.answer = answer;
        std::uint8_t output[81] = {};
        std::uint32_t count = 80;
        MethodCall call{CallForm::ScalarIStructureO, 9, nullptr, 0, output, &count};
        EXPECT_EQ(translateCall(service, 5, call, 3), answer);
        EXPECT_EQ(service.reached, std::vector<std::string>{"describe"});
        EXPECT_EQ(service.describedDrive, 3u);
        if (answer != kIOReturnSuccess) {
            EXPECT_EQ(count, 0u);
            continue;
        }
        EXPECT_EQ(count, 80u);
        std::uint8_t expected[81] = {'M', 'O', 'D', 'E', 'L'};
        std::memcpy(expected + 40, "SERIAL", 6);
        const std::uint64_t capacity = 0x0102030405060708;
        std::memcpy(expected + 60, &capacity, 8);
        const std::uint16_t words[] = {0x0123, 0x4567, 0x89ab};
        std::memcpy(expected + 68, words, sizeof words);
        EXPECT_EQ(std::vector<std::uint8_t>(output, output + 81),
                  std::vector<std::uint8_t>(expected, expected + 81));
    }
    // A connection whose drive is not named has none to read: nothing is reached.
    RecordingService service;
    std::uint8_t output[80] = {};
    std::uint32_t count = 80;
    MethodCall call{CallForm::ScalarIStructureO, 9, nullptr, 0, output, &count};
    EXPECT_EQ(translateCall(service, 5, call), kIOReturnUnsupported);
    EXPECT_TRUE(service.reached.empty());
    EXPECT_EQ(count, 0u);
}

// Unlock's 34 bytes: the control word's identifier (bit 0) says the block after it is the master
// password; a control word with any other bit is a call of the wrong shape.
TEST(Translate, UnlockCarriesTheMasterIdentifierInTheControlWord) {
    struct Case {
        std::uint8_t control[2];
        const char* operation;  // null: refused
    };
    for (const Case& c : {Case{{0x01, 0x00}, "unlock master"}, Case{{0x00, 0x00}, "unlock"},
                          Case{{0x00, 0x01}, nullptr},  // set password's level bit
                          Case{{0x03, 0x00}, nullptr}}) {
        SCOPED_TRACE(c.operation ? c.operation : "refused");
        RecordingService service;
        std::uint8_t input[34] = {c.control[0], c.control[1]};
        for (int i = 2; i < 34; ++i) input[i] = std::uint8_t(i);
        std::uint32_t count = 0;
        MethodCall call{CallForm::StructureIStructureO, 1, input, 34, nullptr, &count};
        kern_return_t code = translateCall(service, 5, call);
        if (!c.operation) {
            EXPECT_EQ(code, kIOReturnBadArgument);
            EXPECT_TRUE(service.reached.empty());
            continue;
        }
        EXPECT_EQ(code, kIOReturnSuccess);
        EXPECT_EQ(service.reached, std::vector<std::string>{c.operation});
        EXPECT_EQ(service.block, std::vector<std::uint8_t>(input + 2, input + 34));
    }
}

// Unlock's scalar form: the one control word kUnlockMasterIdentifier unlocks with the master
// password the service was given; any other word, or any other number of scalars, or an output,
// is a call of the wrong shape.
TEST(Translate, UnlockWithTheGivenMasterIsTheScalarFormOfTheIdentifierAlone) {
    struct Case {
        std::vector<int> scalars;
        std::uint32_t capacity;
        bool reaches;
    };
    for (const Case& c :
         {Case{{1}, 0, true}, Case{{0}, 0, false}, Case{{3}, 0, false}, Case{{0x0100}, 0, false},
          Case{{-1}, 0, false}, Case{{1, 1}, 0, false}, Case{{1}, 1, false}}) {
        SCOPED_TRACE(testing::PrintToString(c.scalars) + " capacity " + std::to_string(c.capacity));
        RecordingService service;
        std::uint32_t count = c.capacity;
        int output[1] = {};
        MethodCall call{
            CallForm::ScalarIScalarO,      1,     c.scalars.data(), std::uint32_t(c.scalars.size()),
            c.capacity ? output : nullptr, &count};
        kern_return_t code = translateCall(service, 5, call);
        EXPECT_EQ(code, c.reaches ? kIOReturnSuccess : kIOReturnBadArgument);
        EXPECT_EQ(service.reached, c.reaches ? std::vector<std::string>{"unlock given master"}
                                             : std::vector<std::string>{});
        EXPECT_EQ(count, 0u);
    }
}

// Erase unit's one scalar: the control word's bit 1 asks for the enhanced erase; a control word
// with any other bit, or a second scalar, is a call of the wrong shape.
TEST(Translate, EraseUnitCarriesItsModeInTheControlWord) {
    struct Case {
        std::vector<int> scalars;
        const char* operation;  // null: refused
    };
    for (const Case& c :
         {Case{{}, "eraseUnit"}, Case{{0x0002}, "eraseUnit enhanced"}, Case{{0}, "eraseUnit"},
          Case{{0x0001}, nullptr}, Case{{0x0003}, nullptr}, Case{{0x0002, 0}, nullptr}}) {
        SCOPED_TRACE(testing::PrintToString(c.scalars));
        RecordingService service;
        std::uint32_t count = 0;
        MethodCall call{CallForm::ScalarIScalarO,
                        kZTCmdSecureEraseUnit,
                        c.scalars.empty() ? nullptr : c.scalars.data(),
                        std::uint32_t(c.scalars.size()),
                        nullptr,
                        &count};
        kern_return_t code = translateCall(service, 5, call);
        if (!c.operation) {
            EXPECT_EQ(code, kIOReturnBadArgument);
            EXPECT_TRUE(service.reached.empty());
            continue;
        }
        EXPECT_EQ(code, kIOReturnSuccess);
        EXPECT_EQ(service.reached, std::vector<std::string>{c.operation});
    }
}

// Set password's 34 bytes: the control word's level reaches the operation with the block after
// it; a control word with any bit but the level's is a call of the wrong shape.
TEST(Translate, SetPasswordCarriesItsLevelInTheControlWord) {
    struct Case {
        std::uint8_t control[2];
        const char* operation;  // null: refused
    };
    for (const Case& c :
         {Case{{0x00, 0x00}, "setPassword"}, Case{{0x00, 0x01}, "setPassword maximum"},
          Case{{0x01, 0x00}, nullptr},  // the master password's identifier
          Case{{0x00, 0x03}, nullptr}}) {
        SCOPED_TRACE(c.operation ? c.operation : "refused");
        RecordingService service;
        std::uint8_t input[34] = {c.control[0], c.control[1]};
        for (int i = 2; i < 34; ++i) input[i] = std::uint8_t(i);
        std::uint32_t count = 0;
        MethodCall call{CallForm::StructureIStructureO, 5, input, 34, nullptr, &count};
        kern_return_t code = translateCall(service, 5, call);
        if (!c.operation) {
            EXPECT_EQ(code, kIOReturnBadArgument);
            EXPECT_TRUE(service.reached.empty());
            continue;
        }
        EXPECT_EQ(code, kIOReturnSuccess);
        EXPECT_EQ(service.reached, std::vector<std::string>{c.operation});
        EXPECT_EQ(service.block, std::vector<std::uint8_t>(input + 2, input + 34));
    }
}

}  // namespace
