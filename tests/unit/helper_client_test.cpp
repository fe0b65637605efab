// The utility's side of the helper: the remote drive service against a helper that answers,
// dies, hangs or answers what the call cannot have had (never a success then), and the choice
// of how the helper is started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ata/call_shapes.h"
#include "bridge_errors.h"
#include "helper/helper_launch.h"
#include "helper/helper_server.h"
#include "helper/protocol.h"
#include "helper/remote_drive_service.h"
#include "sat/call_translation.h"
#include "support/run_utility.h"

namespace {

using namespace plat::helper;
using namespace std::chrono_literals;
using plat::CallForm;
using plat::MethodCall;

// A helper played by the test: answers hello and the list, then does what `onCall` says with
// the first operation's request (its tag, and its type), on the peer descriptor.
class ScriptedHelper {
  public:
    using OnCall = std::function<void(int fd, std::uint32_t tag, MessageType type)>;
    explicit ScriptedHelper(std::function<void(int fd, std::uint32_t tag)> onCall)
        : ScriptedHelper(
              OnCall([onCall](int fd, std::uint32_t tag, MessageType) { onCall(fd, tag); })) {}
    explicit ScriptedHelper(OnCall onCall) {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        client = ends[0];
        peer = ends[1];
        thread = std::thread([this, onCall] {
            SecretBytes body(kMaxRequestBody);
            while (readFrame(peer, kMaxRequestBody, body) == ReadResult::Frame) {
                std::uint8_t type = body.data()[0];
                std::uint32_t tag =
                    std::uint32_t(body.data()[1]) | std::uint32_t(body.data()[2]) << 8 |
                    std::uint32_t(body.data()[3]) << 16 | std::uint32_t(body.data()[4]) << 24;
                std::vector<std::uint8_t> answer;
                if (type == 0x01)
                    answer = encodeHelloAnswer(tag, kIOReturnSuccess);
                else if (type == 0x02)
                    answer = encodeDrivesAnswer(tag, kIOReturnSuccess, {{"/dev/zt-x", "M", "S"}});
                else if (type == 0x03)
                    answer = encodeOpenAnswer(tag, kIOReturnSuccess, 5);
                else if (type == 0x04)
                    answer = encodeCloseAnswer(tag, kIOReturnSuccess);
                else {
                    onCall(peer, tag, MessageType(type));
                    if (stopAfterCall)
                        break;
                    continue;
                }
                writeFrame(peer, answer.data(), answer.size());
            }
            ::close(peer);
        });
    }
    ~ScriptedHelper() { thread.join(); }

    int client = -1;
    int peer = -1;
    bool stopAfterCall = true;
    std::thread thread;
};

struct Misbehaviour {
    const char* name;
    // What the helper does with the call: answer bytes, or nothing (and close or hang).
    std::function<void(int fd, std::uint32_t tag)> onCall;
};

void PrintTo(const Misbehaviour& c, std::ostream* os) {
    *os << c.name;
}

void send(int fd, const std::vector<std::uint8_t>& frame) {
    writeFrame(fd, frame.data(), frame.size());
}

const plat::sat::SecurityStatusRecord kStatus = {'1', '2', '3', '4', '5', '6',
                                                 '7', '8', '9', '0', '1', '2'};

// A frame with one byte more in its body than the answer has.
std::vector<std::uint8_t> withAByteMore(std::vector<std::uint8_t> frame) {
    frame.push_back(0);
    frame[0] = std::uint8_t(frame[0] + 1);
    return frame;
}

// One drive, its sessions numbered 3; every operation refused unless a test says otherwise.
struct OneDriveService : plat::sat::DriveService {
    std::vector<plat::sat::DriveInfo> drives() const override { return {{"/dev/zt-y", "", ""}}; }
    kern_return_t open(std::size_t, std::uint32_t, plat::sat::SessionId* s) override {
        *s = 3;
        return kIOReturnSuccess;
    }
    void close(plat::sat::SessionId) override {}
    kern_return_t test(plat::sat::SessionId) override { return kIOReturnUnsupported; }
    kern_return_t status(plat::sat::SessionId, plat::sat::SecurityStatusRecord&) override {
        return kIOReturnUnsupported;
    }
    kern_return_t unlock(plat::sat::SessionId, const plat::sat::PasswordBlock&,
                         plat::sat::PasswordKind) override {
        return kIOReturnUnsupported;
    }
    kern_return_t unlockWithGivenMaster(plat::sat::SessionId) override {
        return kIOReturnUnsupported;
    }
    kern_return_t unlockAndMount(plat::sat::SessionId, const plat::sat::PasswordBlock&) override {
        return kIOReturnUnsupported;
    }
    kern_return_t setPassword(plat::sat::SessionId, const plat::sat::PasswordBlock&,
                              plat::sat::SecurityLevel) override {
        return kIOReturnUnsupported;
    }
    kern_return_t disablePassword(plat::sat::SessionId, const plat::sat::PasswordBlock&) override {
        return kIOReturnUnsupported;
    }
    kern_return_t mount(plat::sat::SessionId) override { return kIOReturnUnsupported; }
    kern_return_t erasePrepare(plat::sat::SessionId, const plat::sat::PasswordBlock*,
                               std::uint32_t& eraseTimeoutMs) override {
        eraseTimeoutMs = 0;
        return kIOReturnUnsupported;
    }
    kern_return_t eraseUnit(plat::sat::SessionId, plat::sat::EraseMode) override {
        return kIOReturnUnsupported;
    }
};

class HelperMisbehaves : public testing::TestWithParam<Misbehaviour> {};

// Whatever the helper does wrong in a status query, the call fails with
// kIOReturnNotResponding, delivers nothing, and every later call fails at once.
TEST_P(HelperMisbehaves, TheCallIsNotRespondingNeverDone) {
    ScriptedHelper helper(GetParam().onCall);
    RemoteTimeouts timeouts;
    timeouts.ordinary = 300ms;
    kern_return_t code = 0;
    auto service = connectHelper(helper.client, 0, {}, nullptr, &code, timeouts);
    ASSERT_TRUE(service) << std::hex << code;
    ASSERT_EQ(service->drives().size(), 1u);
    EXPECT_EQ(service->drives()[0].model, "M");
    plat::sat::SessionId session = 0;
    ASSERT_EQ(service->open(0, 0, &session), kIOReturnSuccess);
    std::uint8_t out[12] = {0xaa};
    std::uint32_t count = 12;
    MethodCall status{
        CallForm::ScalarIStructureO, kZTCmdGetSecurityStatus, nullptr, 0, out, &count};
    EXPECT_EQ(plat::sat::translateCall(*service, session, status), kIOReturnNotResponding);
    EXPECT_EQ(count, 0u);
    count = 12;
    EXPECT_EQ(plat::sat::translateCall(*service, session, status), kIOReturnNotResponding);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(service->open(0, 0, &session), kIOReturnNotResponding);
    service.reset();  // the stream ends: a helper left hanging sees its end
}

INSTANTIATE_TEST_SUITE_P(
    Table, HelperMisbehaves,
    testing::Values(
        Misbehaviour{"DiesWithoutAnswering", [](int, std::uint32_t) {}},
        Misbehaviour{"HangsPastTheBoundedWait",
                     [](int fd, std::uint32_t) {
                         char byte;
                         while (read(fd, &byte, 1) > 0) {
                         }  // until the client gives up and ends the stream
                     }},
        Misbehaviour{"AnswersHalfAFrame",
                     [](int fd, std::uint32_t tag) {
                         auto answer = encodeStatusAnswer(tag, kIOReturnSuccess, kStatus);
                         writeFrame(fd, answer.data(), answer.size() - 3);
                     }},
        Misbehaviour{"AnswersMoreThanTheRecord",
                     [](int fd, std::uint32_t tag) {
                         send(fd,
                              withAByteMore(encodeStatusAnswer(tag, kIOReturnSuccess, kStatus)));
                     }},
        Misbehaviour{"AnswersSuccessWithoutItsOutput",
                     [](int fd, std::uint32_t tag) {
                         // A bare code, as a refusal is sent, but saying success.
                         auto answer = encodeRefusal(0x06, tag);
                         answer[9] = answer[10] = answer[11] = answer[12] = 0;
                         send(fd, answer);
                     }},
        Misbehaviour{"AnswersSuccessAsAMessageOfUnknownType",
                     [](int fd, std::uint32_t tag) {
                         auto answer = encodeRefusal(0x7f, tag);
                         answer[9] = answer[10] = answer[11] = answer[12] = 0;
                         send(fd, answer);
                     }},
        Misbehaviour{"AnswersAnotherTag",
                     [](int fd, std::uint32_t tag) {
                         send(fd, encodeStatusAnswer(tag + 1, kIOReturnSuccess, kStatus));
                     }},
        Misbehaviour{"AnswersWithATestAnswer",
                     [](int fd, std::uint32_t tag) {
                         send(fd, encodeCodeAnswer(MessageType::Test, tag, kIOReturnSuccess));
                     }},
        Misbehaviour{"AnswersWithAnOpenAnswer",
                     [](int fd, std::uint32_t tag) {
                         send(fd, encodeOpenAnswer(tag, kIOReturnSuccess, 5));
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal from the helper is passed on as it is; an answer the call can have had comes
// through with its bytes.
TEST(HelperAnswers, CodesAndBytesComeThrough) {
    std::atomic<int> round = 0;
    ScriptedHelper helper([&round](int fd, std::uint32_t tag) {
        if (round++ == 0)
            send(fd,
                 encodeStatusAnswer(tag, kIOReturnSuccess,
                                    {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}));
        else
            send(fd, encodeRefusal(0x06, tag));
    });
    helper.stopAfterCall = false;
    kern_return_t code = 0;
    auto service = connectHelper(helper.client, 0, {}, nullptr, &code);
    ASSERT_TRUE(service);
    plat::sat::SessionId session = 0;
    ASSERT_EQ(service->open(0, 0, &session), kIOReturnSuccess);
    EXPECT_EQ(session, 5u);
    char out[12] = {};
    std::uint32_t count = 12;
    MethodCall status{
        CallForm::ScalarIStructureO, kZTCmdGetSecurityStatus, nullptr, 0, out, &count};
    EXPECT_EQ(plat::sat::translateCall(*service, session, status), kIOReturnSuccess);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(std::string(out, 12), "abcdefghijkl");
    EXPECT_EQ(plat::sat::translateCall(*service, session, status), kIOReturnBadArgument);
    EXPECT_EQ(count, 0u);
    // A call of the wrong shape is refused without being sent.
    std::uint32_t none = 0;
    MethodCall wrong{CallForm::ScalarIScalarO, 9, nullptr, 0, nullptr, &none};
    EXPECT_EQ(plat::sat::translateCall(*service, session, wrong), kIOReturnBadArgument);
    EXPECT_EQ(round, 2);
    service->close(session);
    service.reset();
}

// The real request loop behind the remote service: an unlock's block arrives as sent.
TEST(HelperAnswers, ThroughTheRequestLoop) {
    struct Service : OneDriveService {
        kern_return_t unlock(plat::sat::SessionId, const plat::sat::PasswordBlock& b,
                             plat::sat::PasswordKind) override {
            block.assign(reinterpret_cast<const char*>(b), sizeof b);
            return kIOReturnNotPermitted;
        }
        std::string block;
    };
    auto fake = std::make_shared<Service>();
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::thread server([&] {
        serveClient(ends[1], ends[1], [&](const auto&, auto) { return fake; });
        ::close(ends[1]);
    });
    {
        auto service = connectHelper(ends[0], 0, {"/dev/zt-y"}, nullptr, nullptr);
        ASSERT_TRUE(service);
        plat::sat::SessionId session = 0;
        ASSERT_EQ(service->open(0, 0, &session), kIOReturnSuccess);
        std::string block(32, '\0');
        block.replace(0, 6, "secret");
        std::uint32_t none = 0;
        MethodCall unlock{
            CallForm::StructureIStructureO, kZTCmdUnlock, block.data(), 32, nullptr, &none};
        EXPECT_EQ(plat::sat::translateCall(*service, session, unlock), kIOReturnNotPermitted);
    }
    server.join();
    EXPECT_EQ(fake->block, std::string("secret") + std::string(26, '\0'));
}

// Set password reaches the drive through the helper with its level: the 32-byte block alone at
// level high, the 34 bytes with the control word's level; a control word with any other bit is a
// call of the wrong shape and reaches nothing.
TEST(HelperAnswers, SetPasswordReachesTheDriveWithItsLevel) {
    struct Service : OneDriveService {
        kern_return_t setPassword(plat::sat::SessionId, const plat::sat::PasswordBlock& block,
                                  plat::sat::SecurityLevel level) override {
            sets.emplace_back(std::string(reinterpret_cast<const char*>(block), sizeof block),
                              level);
            return kIOReturnSuccess;
        }
        std::vector<std::pair<std::string, plat::sat::SecurityLevel>> sets;
    };
    auto fake = std::make_shared<Service>();
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::thread server([&] {
        serveClient(ends[1], ends[1], [&](const auto&, auto) { return fake; });
        ::close(ends[1]);
    });
    const std::string block = "new password" + std::string(20, '\0');
    {
        auto service = connectHelper(ends[0], 0, {"/dev/zt-y"}, nullptr, nullptr);
        ASSERT_TRUE(service);
        plat::sat::SessionId session = 0;
        ASSERT_EQ(service->open(0, 0, &session), kIOReturnSuccess);
        std::uint32_t none = 0;
        std::string high = block;
        MethodCall atHigh{CallForm::StructureIStructureO,
                          kZTCmdSetSecurityPassword,
                          high.data(),
                          32,
                          nullptr,
                          &none};
        EXPECT_EQ(plat::sat::translateCall(*service, session, atHigh), kIOReturnSuccess);
        std::string maximum = std::string("\x00\x01", 2) + block;
        MethodCall atMaximum{CallForm::StructureIStructureO,
                             kZTCmdSetSecurityPassword,
                             maximum.data(),
                             34,
                             nullptr,
                             &none};
        EXPECT_EQ(plat::sat::translateCall(*service, session, atMaximum), kIOReturnSuccess);
        std::string master = std::string("\x01\x00", 2) + block;  // the master password's bit
        MethodCall asMaster{CallForm::StructureIStructureO,
                            kZTCmdSetSecurityPassword,
                            master.data(),
                            34,
                            nullptr,
                            &none};
        EXPECT_EQ(plat::sat::translateCall(*service, session, asMaster), kIOReturnBadArgument);
    }
    server.join();
    using Level = plat::sat::SecurityLevel;
    EXPECT_EQ(fake->sets, (std::vector<std::pair<std::string, Level>>{{block, Level::High},
                                                                      {block, Level::Maximum}}));
}

// Unlock reaches the drive through the helper with its identifier: the 32-byte block alone is
// the user password, the 34 bytes with the control word's bit 0 the master password; a control
// word with any other bit is a call of the wrong shape and reaches nothing.
TEST(HelperAnswers, UnlockReachesTheDriveWithItsIdentifier) {
    struct Service : OneDriveService {
        kern_return_t unlock(plat::sat::SessionId, const plat::sat::PasswordBlock& block,
                             plat::sat::PasswordKind kind) override {
            unlocks.emplace_back(std::string(reinterpret_cast<const char*>(block), sizeof block),
                                 kind);
            return kIOReturnSuccess;
        }
        std::vector<std::pair<std::string, plat::sat::PasswordKind>> unlocks;
    };
    auto fake = std::make_shared<Service>();
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::thread server([&] {
        serveClient(ends[1], ends[1], [&](const auto&, auto) { return fake; });
        ::close(ends[1]);
    });
    const std::string block = "the password" + std::string(20, '\0');
    {
        auto service = connectHelper(ends[0], 0, {"/dev/zt-y"}, nullptr, nullptr);
        ASSERT_TRUE(service);
        plat::sat::SessionId session = 0;
        ASSERT_EQ(service->open(0, 0, &session), kIOReturnSuccess);
        std::uint32_t none = 0;
        std::string user = block;
        MethodCall asUser{
            CallForm::StructureIStructureO, kZTCmdUnlock, user.data(), 32, nullptr, &none};
        EXPECT_EQ(plat::sat::translateCall(*service, session, asUser), kIOReturnSuccess);
        std::string master = std::string("\x01\x00", 2) + block;
        MethodCall asMaster{
            CallForm::StructureIStructureO, kZTCmdUnlock, master.data(), 34, nullptr, &none};
        EXPECT_EQ(plat::sat::translateCall(*service, session, asMaster), kIOReturnSuccess);
        std::string level = std::string("\x00\x01", 2) + block;  // set password's level bit
        MethodCall withLevel{
            CallForm::StructureIStructureO, kZTCmdUnlock, level.data(), 34, nullptr, &none};
        EXPECT_EQ(plat::sat::translateCall(*service, session, withLevel), kIOReturnBadArgument);
    }
    server.join();
    using Kind = plat::sat::PasswordKind;
    EXPECT_EQ(fake->unlocks, (std::vector<std::pair<std::string, Kind>>{{block, Kind::User},
                                                                        {block, Kind::Master}}));
}

// ---- The mount: the helper unlocks, the utility mounts ---------------------------------------

struct MountAnswer {
    const char* name;
    int selector;
    kern_return_t helper;  // the helper's answer
    kern_return_t mount;   // what the utility's own mount gives
    kern_return_t result;
    bool mounted;  // whether the utility mounted
};

void PrintTo(const MountAnswer& c, std::ostream* os) {
    *os << c.name;
}

class MountAfterTheHelper : public testing::TestWithParam<MountAnswer> {};

// The utility mounts the drive's file systems itself once the helper's mount (or unlock and
// mount) succeeded, and answers as the driver in its own process would.
TEST_P(MountAfterTheHelper, TheUtilityMountsAfterASuccessOnly) {
    const MountAnswer& c = GetParam();
    ScriptedHelper helper([&c](int fd, std::uint32_t tag, MessageType type) {
        send(fd, encodeCodeAnswer(type, tag, c.helper));
    });
    std::vector<std::string> mounted;
    auto service =
        connectHelper(helper.client, 0, {}, nullptr, nullptr, {}, [&](const std::string& devnode) {
            mounted.push_back(devnode);
            return c.mount;
        });
    ASSERT_TRUE(service);
    plat::sat::SessionId session = 0;
    ASSERT_EQ(service->open(0, 0, &session), kIOReturnSuccess);
    std::string block(32, 'p');
    std::uint32_t none = 0;
    const bool withBlock = c.selector != kZTCmdMountDrive;
    MethodCall call{withBlock ? CallForm::StructureIStructureO : CallForm::ScalarIScalarO,
                    c.selector,
                    withBlock ? block.data() : nullptr,
                    withBlock ? 32u : 0u,
                    nullptr,
                    &none};
    EXPECT_EQ(plat::sat::translateCall(*service, session, call), c.result);
    EXPECT_EQ(mounted,
              c.mounted ? std::vector<std::string>{"/dev/zt-x"} : std::vector<std::string>{});
    service.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Table, MountAfterTheHelper,
    testing::Values(MountAnswer{"Mounted", kZTCmdMountDrive, kIOReturnSuccess, kIOReturnSuccess,
                                kIOReturnSuccess, true},
                    MountAnswer{"UnlockedAndMounted", kZTCmdUnlockAndMount, kIOReturnSuccess,
                                kIOReturnSuccess, kIOReturnSuccess, true},
                    MountAnswer{"TheUtilitysMountFails", kZTCmdMountDrive, kIOReturnSuccess,
                                kZTReturnNotMounted, kZTReturnNotMounted, true},
                    MountAnswer{"UnlockedButTheUtilitysMountFails", kZTCmdUnlockAndMount,
                                kIOReturnSuccess, kZTReturnNotMounted, kZTReturnNotMounted, true},
                    MountAnswer{"TheHelperAnswersNotMounted", kZTCmdMountDrive, kZTReturnNotMounted,
                                kIOReturnSuccess, kZTReturnNotMounted, false},
                    MountAnswer{"StillLocked", kZTCmdMountDrive, kIOReturnNotPermitted,
                                kIOReturnSuccess, kIOReturnNotPermitted, false},
                    MountAnswer{"WrongPassword", kZTCmdUnlockAndMount, kIOReturnNotPermitted,
                                kIOReturnSuccess, kIOReturnNotPermitted, false},
                    MountAnswer{"AnUnlockAloneMountsNothing", kZTCmdUnlock, kIOReturnSuccess,
                                kZTReturnNotMounted, kIOReturnSuccess, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- How long an erase is waited for -----------------------------------------------------------

struct EraseWait {
    const char* name;
    std::uint32_t eraseTimeoutMs;  // in the helper's answer to erase prepare
    int answerAfterMs;             // when the helper answers erase unit; -1: never
    kern_return_t prepare;         // what erase prepare gives
    kern_return_t unit;            // what erase unit gives (when prepare succeeded)
};

void PrintTo(const EraseWait& c, std::ostream* os) {
    *os << c.name;
}

class EraseUnitWait : public testing::TestWithParam<EraseWait> {};

// The erase unit is waited for as long as the drive's erase may take (the timeout the helper
// told at erase prepare) and a margin: an answer within that time comes through, a helper that
// hangs past it is reported not responding, never finished, long before an ordinary call's
// wait (a minute here) or the longest erase timeout there is would have run out.
TEST_P(EraseUnitWait, TheDrivesOwnTimeAndAMargin) {
    const EraseWait& c = GetParam();
    ScriptedHelper helper([&c](int fd, std::uint32_t tag, MessageType type) {
        if (type == MessageType::ErasePrepare) {
            send(fd, encodeErasePrepareAnswer(tag, kIOReturnSuccess, c.eraseTimeoutMs));
            return;
        }
        if (c.answerAfterMs < 0) {
            char byte;
            while (read(fd, &byte, 1) > 0) {
            }  // until the client gives up and ends the stream
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(c.answerAfterMs));
        send(fd, encodeCodeAnswer(type, tag, kIOReturnSuccess));
    });
    helper.stopAfterCall = false;
    RemoteTimeouts timeouts;
    timeouts.ordinary = 60s;
    timeouts.eraseMargin = 200ms;
    auto service = connectHelper(helper.client, 0, {}, nullptr, nullptr, timeouts);
    ASSERT_TRUE(service);
    plat::sat::SessionId session = 0;
    ASSERT_EQ(service->open(0, 0, &session), kIOReturnSuccess);
    std::uint32_t none = 0;
    MethodCall prepare{
        CallForm::ScalarIScalarO, kZTCmdPrepareSecureErase, nullptr, 0, nullptr, &none};
    EXPECT_EQ(plat::sat::translateCall(*service, session, prepare), c.prepare);
    if (c.prepare == kIOReturnSuccess) {
        auto unit = std::async(std::launch::async, [&] {
            std::uint32_t count = 0;
            MethodCall call{
                CallForm::ScalarIScalarO, kZTCmdSecureEraseUnit, nullptr, 0, nullptr, &count};
            return plat::sat::translateCall(*service, session, call);
        });
        ASSERT_EQ(unit.wait_for(30s), std::future_status::ready)
            << "the erase unit is still waited for";
        EXPECT_EQ(unit.get(), c.unit);
    }
    service.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Table, EraseUnitWait,
    testing::Values(
        EraseWait{"AnsweredWithinTheDrivesTime", 20000, 50, kIOReturnSuccess, kIOReturnSuccess},
        EraseWait{"HangsPastTheDrivesTime", 100, -1, kIOReturnSuccess, kIOReturnNotResponding},
        EraseWait{"AnsweredAfterTheDrivesTime", 100, 3000, kIOReturnSuccess,
                  kIOReturnNotResponding},
        // Without the time no erase could be waited for: the prepare is no success.
        EraseWait{"PrepareWithoutTheDrivesTime", 0, 50, kIOReturnNotResponding, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- How the helper is started --------------------------------------------------------------

struct ChoiceCase {
    const char* name;
    const char* variable;
    uid_t euid;
    HelperMode mode;
    std::string program;
    bool refused;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class HelperChoiceTable : public testing::TestWithParam<ChoiceCase> {};

TEST_P(HelperChoiceTable, FromTheVariableAndTheUser) {
    const ChoiceCase& c = GetParam();
    std::string error;
    HelperChoice choice;
    try {
        choice = chooseHelper(c.variable, c.euid);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    EXPECT_EQ(!error.empty(), c.refused) << error;
    if (!c.refused) {
        EXPECT_EQ(choice.mode, c.mode);
        EXPECT_EQ(choice.program, c.program);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HelperChoiceTable,
    testing::Values(
        ChoiceCase{"RootKeepsTheDriverInProcess", nullptr, 0, HelperMode::InProcess, "", false},
        ChoiceCase{"APersonGetsThePrivilegedHelper", nullptr, 1000, HelperMode::Privileged, "",
                   false},
        ChoiceCase{"InProcessAsked", "in-process", 1000, HelperMode::InProcess, "", false},
        ChoiceCase{"APathStartsThatProgram", "/opt/h", 0, HelperMode::Direct, "/opt/h", false},
        ChoiceCase{"ARelativePathIsRefused", "h", 1000, HelperMode::InProcess, "", true},
        ChoiceCase{"EmptyIsRefused", "", 1000, HelperMode::InProcess, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct CommandCase {
    const char* name;
    bool display;
    bool terminal;
    std::vector<std::string> installed;  // programs found
    std::string started;                 // "pkexec", "sudo" or "" (nothing can)
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class PrivilegedCommandTable : public testing::TestWithParam<CommandCase> {};

const std::string kHelper = "/usr/libexec/zantrel-unlock/zantrel-unlock-helper";

// Only the lookup seam is asked: no pkexec or sudo is ever run here. The disks to serve follow
// the helper's path, so that the prompt shows them.
TEST_P(PrivilegedCommandTable, PkexecWhereAnAgentCanAskSudoOnAPlainTerminal) {
    const CommandCase& c = GetParam();
    std::vector<std::string> asked;
    auto find = [&](const char* name) {
        asked.push_back(name);
        for (const auto& p : c.installed)
            if (p == name)
                return "/usr/bin/" + p;
        return std::string();
    };
    LaunchSituation where;
    where.display = c.display;
    where.terminal = c.terminal;
    std::vector<std::string> expected;
    if (c.started == "pkexec")
        expected = {"/usr/bin/pkexec", kHelper, "/dev/sdb", "/dev/sdc"};
    else if (c.started == "sudo")
        expected = {"/usr/bin/sudo", "--", kHelper, "/dev/sdb", "/dev/sdc"};
    EXPECT_EQ(privilegedCommand(kHelper, {"/dev/sdb", "/dev/sdc"}, find, where), expected);
    for (const auto& name : asked) EXPECT_TRUE(name == "pkexec" || name == "sudo") << name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrivilegedCommandTable,
    testing::Values(
        // A graphical session: its polkit agent asks.
        CommandCase{"DisplayTerminalBoth", true, true, {"pkexec", "sudo"}, "pkexec"},
        CommandCase{"DisplayNoTerminalBoth", true, false, {"pkexec", "sudo"}, "pkexec"},
        CommandCase{"DisplayTerminalPkexecOnly", true, true, {"pkexec"}, "pkexec"},
        CommandCase{"DisplayTerminalSudoOnly", true, true, {"sudo"}, "sudo"},
        CommandCase{"DisplayNoTerminalSudoOnly", true, false, {"sudo"}, ""},
        CommandCase{"DisplayNeither", true, true, {}, ""},
        // A terminal without a display: sudo asks on it, pkexec only when there is no sudo.
        CommandCase{"TerminalBoth", false, true, {"pkexec", "sudo"}, "sudo"},
        CommandCase{"TerminalSudoOnly", false, true, {"sudo"}, "sudo"},
        CommandCase{"TerminalPkexecOnly", false, true, {"pkexec"}, "pkexec"},
        CommandCase{"TerminalNeither", false, true, {}, ""},
        // Neither: sudo has nothing to ask on; a polkit agent of the session may still answer.
        CommandCase{"NothingBoth", false, false, {"pkexec", "sudo"}, "pkexec"},
        CommandCase{"NothingPkexecOnly", false, false, {"pkexec"}, "pkexec"},
        CommandCase{"NothingSudoOnly", false, false, {"sudo"}, ""},
        CommandCase{"NothingNeither", false, false, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A graphical session is one whose display variable is set and not empty.
struct DisplayCase {
    const char* name;
    const char* display;  // null: unset
    const char* wayland;
    bool graphical;
};

void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class SituationDisplay : public testing::TestWithParam<DisplayCase> {
  protected:
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
    }
    void TearDown() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    static void put(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(SituationDisplay, FromTheEnvironment) {
    const DisplayCase& c = GetParam();
    put("DISPLAY", c.display);
    put("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(currentSituation().display, c.graphical);
}

INSTANTIATE_TEST_SUITE_P(Table, SituationDisplay,
                         testing::Values(DisplayCase{"Neither", nullptr, nullptr, false},
                                         DisplayCase{"X11", ":0", nullptr, true},
                                         DisplayCase{"Wayland", nullptr, "wayland-0", true},
                                         DisplayCase{"Both", ":1", "wayland-1", true},
                                         DisplayCase{"BothEmpty", "", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The test build's seam: a program of the test's own stands in for pkexec, and sudo is not
// found, so that nothing of the system's can give the helper its rights; without the variable
// the system's folders are searched, as in the shipped utility.
TEST(PrivilegeProgram, TheTestBuildTakesTheStandInForPkexecAndFindsNoSudo) {
    const char* before = std::getenv("ZT_TESTING_PRIVILEGE_PROGRAM");
    ASSERT_EQ(before, nullptr);
    setenv("ZT_TESTING_PRIVILEGE_PROGRAM", "/tmp/zt-stand-in", 1);
    EXPECT_EQ(privilegeProgram("pkexec"), "/tmp/zt-stand-in");
    EXPECT_EQ(privilegeProgram("sudo"), "");
    unsetenv("ZT_TESTING_PRIVILEGE_PROGRAM");
    EXPECT_EQ(privilegeProgram("pkexec"), systemProgram("pkexec"));
    EXPECT_EQ(privilegeProgram("sudo"), systemProgram("sudo"));
}

// What standard error says when the program that was to give the helper its rights ended before
// the helper answered.
struct EndCase {
    const char* name;
    std::string program;
    int waitStatus;
    std::string says;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndedBeforeAnswering : public testing::TestWithParam<EndCase> {};

TEST_P(EndedBeforeAnswering, SaysWhy) {
    const EndCase& c = GetParam();
    EXPECT_EQ(endedBeforeAnswering({c.program, kHelper}, c.waitStatus), c.says);
}

constexpr int exited(int status) {
    return status << 8;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndedBeforeAnswering,
    testing::Values(
        EndCase{"PkexecDismissed", "/usr/bin/pkexec", exited(126),
                "the authentication was dismissed (pkexec exit status 126)"},
        EndCase{"PkexecNotAuthorized", "/usr/bin/pkexec", exited(127),
                "the authorization was refused, or pkexec could not run the helper (pkexec exit "
                "status 127)"},
        EndCase{"SudoRefused", "/usr/bin/sudo", exited(1),
                "sudo refused: a wrong password, or this user may not use sudo (sudo exit status "
                "1)"},
        // The same numbers from another program, or other numbers, mean nothing in particular.
        EndCase{"SudoWith126", "/usr/bin/sudo", exited(126),
                "sudo ended with status 126 before it answered"},
        EndCase{"PkexecWith1", "/usr/bin/pkexec", exited(1),
                "pkexec ended with status 1 before it answered"},
        EndCase{"TheHelperItself", "/opt/zantrel-unlock-helper", exited(0),
                "zantrel-unlock-helper ended with status 0 before it answered"},
        EndCase{"Killed", "/usr/bin/pkexec", SIGKILL, "pkexec ended by signal 9"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Devices the protocol cannot carry --------------------------------------------------------

struct LimitCase {
    const char* name;
    std::vector<std::string> devices;
    bool started;       // whether the helper is started at all
    std::string error;  // the whole of standard error
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class HelloLimits : public testing::TestWithParam<LimitCase> {};

std::string refusal(const std::string& why) {
    return "zantrel-unlock: the helper that sends ATA commands with root rights could not be "
           "started (" +
           why + "); the drives cannot be used: run zantrel-unlock with root rights\n";
}

const std::string kLongestPath = "/" + std::string(kMaxPathBytes - 1, 'z');

// Devices beyond the protocol's limits are refused before the helper is started (nobody is
// asked for root rights in vain), with one line on standard error, and the named drives are
// listed unreachable, as when the helper cannot be started; within the limits the helper is
// started. The helper here is a script that leaves a mark and ends without answering.
TEST_P(HelloLimits, CheckedBeforeTheHelperIsStarted) {
    const LimitCase& c = GetParam();
    zt::test::TempDir dir;
    dir.write("helper", "#!/bin/sh\necho started > " + dir.file("mark") + "\n");
    ASSERT_EQ(chmod(dir.file("helper").c_str(), 0700), 0);
    HelperChoice choice{HelperMode::Direct, dir.file("helper")};

    std::fflush(stderr);
    int saved = dup(2);
    int capture =
        ::open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, 2);
    auto service = startHelperService(choice, c.devices, nullptr);
    std::fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    ::close(capture);

    EXPECT_EQ(zt::test::readFile(dir.file("stderr")), c.error);
    EXPECT_EQ(access(dir.file("mark").c_str(), F_OK) == 0, c.started);
    ASSERT_TRUE(service);
    auto drives = service->drives();
    ASSERT_EQ(drives.size(), c.devices.size());
    for (std::size_t i = 0; i < drives.size(); ++i) EXPECT_EQ(drives[i].name, c.devices[i]);
    plat::sat::SessionId session = 0;
    ASSERT_EQ(service->open(0, 0, &session), kIOReturnSuccess);
    std::uint32_t none = 0;
    MethodCall test{CallForm::ScalarIScalarO, kZTCmdTest, nullptr, 0, nullptr, &none};
    EXPECT_EQ(plat::sat::translateCall(*service, session, test), kZTReturnHelperNotStarted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HelloLimits,
    testing::Values(
        LimitCase{"SeventeenDevices", std::vector<std::string>(17, "/dev/zt-emulated/disk0"), false,
                  refusal("its protocol cannot carry the devices: 17 devices named, at most 16 "
                          "can be")},
        LimitCase{"APathTooLong",
                  {"/dev/zt-emulated/disk0", kLongestPath + "z"},
                  false,
                  refusal("its protocol cannot carry the devices: the device path "
                          "/zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz... is 241 bytes long, at "
                          "most 240 can be")},
        LimitCase{"ARelativePath",
                  {"sdb"},
                  false,
                  refusal("its protocol cannot carry the devices: the device path \"sdb\" is "
                          "not absolute")},
        LimitCase{"SixteenOfTheLongestPaths", std::vector<std::string>(16, kLongestPath), true,
                  refusal("helper ended with status 0 before it answered")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnreachableDrives, AreListedAndAnswerTheirCode) {
    auto service = makeUnreachableDriveService({{"/dev/zt-z", "", ""}}, kZTReturnHelperNotStarted);
    ASSERT_EQ(service->drives().size(), 1u);
    plat::sat::SessionId session = 0;
    ASSERT_EQ(service->open(0, 0, &session), kIOReturnSuccess);
    std::uint32_t none = 0;
    MethodCall test{CallForm::ScalarIScalarO, kZTCmdTest, nullptr, 0, nullptr, &none};
    EXPECT_EQ(plat::sat::translateCall(*service, session, test), kZTReturnHelperNotStarted);
    EXPECT_EQ(service->open(1, 0, &session), kIOReturnBadArgument);
}

}  // namespace
