// The helper's protocol: requests and answers survive encoding and decoding, and the helper
// answers a table of malformed messages with kIOReturnBadArgument without the drive service
// behind it seeing anything, then goes on serving.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

#include "ata/call_shapes.h"
#include "helper/helper_server.h"
#include "helper/protocol.h"

namespace {

using namespace plat::helper;
using plat::CallForm;
using plat::MethodCall;

// A drive service that records what reaches it.
class RecordingService : public plat::sat::DriveService {
  public:
    std::vector<plat::sat::DriveInfo> drives() const override {
        return {{"/dev/zt-emulated/disk0", "MODEL", "SERIAL"}, {"/dev/zt-emulated/disk1", "", ""}};
    }
    kern_return_t open(std::size_t, std::uint32_t type, plat::sat::SessionId* session) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++opens;
        if (type != 0)
            return kIOReturnUnsupported;
        *session = 40 + opens;
        return kIOReturnSuccess;
    }
    void close(plat::sat::SessionId) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++closes;
    }
    kern_return_t call(plat::sat::SessionId session, const MethodCall& call) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        lastSession = session;
        lastSelector = call.selector;
        lastInput.assign(
            static_cast<const std::uint8_t*>(call.input),
            static_cast<const std::uint8_t*>(call.input) + (call.input ? call.inputCount : 0));
        if (call.selector == kZTCmdGetSecurityStatus) {
            for (std::uint32_t i = 0; i < 12; ++i)
                static_cast<std::uint8_t*>(call.output)[i] = std::uint8_t(i + 1);
            *call.outputCount = 12;
        }
        return answer;
    }
    std::uint32_t eraseTimeoutMs(plat::sat::SessionId) const override { return 123456; }
    std::mutex mutex;
    int opens = 0, closes = 0, calls = 0;
    plat::sat::SessionId lastSession = 0;
    int lastSelector = -1;
    std::vector<std::uint8_t> lastInput;
    kern_return_t answer = kIOReturnSuccess;
};

// The helper's loop on one end of a socket pair, the test on the other.
class Served {
  public:
    Served() {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        client = ends[0];
        int server = ends[1];
        thread = std::thread([this, server] {
            status = serveClient(server, server, [this](const auto& devices, auto master) {
                ++factories;
                helloDevices = devices;
                masterGiven = master && master->present();
                if (masterGiven)
                    masterBytes.assign(master->bytes(), master->bytes() + 32);
                return service;
            });
            ::close(server);
        });
    }
    ~Served() {
        shutdown(client, SHUT_WR);
        thread.join();
        ::close(client);
    }
    void send(const std::vector<std::uint8_t>& frame) {
        ASSERT_TRUE(writeFrame(client, frame.data(), frame.size()));
    }
    void send(const SecretBytes& frame) {
        ASSERT_TRUE(writeFrame(client, frame.data(), frame.size()));
    }
    Answer receive() {
        std::vector<std::uint8_t> body;
        Answer answer;
        EXPECT_EQ(readFrame(client, kMaxAnswerBody, body), ReadResult::Frame);
        EXPECT_TRUE(decodeAnswer(body.data(), body.size(), answer));
        return answer;
    }
    // Hello, and a session on drive 0; its id.
    plat::sat::SessionId start() {
        send(encodeHello(1, nullptr, {}));
        EXPECT_EQ(receive().code, kIOReturnSuccess);
        send(encodeOpen(2, 0, 0));
        return receive().session;
    }

    std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
    int client = -1;
    std::thread thread;
    int status = -1;
    int factories = 0;
    std::vector<std::string> helloDevices;
    bool masterGiven = false;
    std::vector<std::uint8_t> masterBytes;
};

// A frame around a body given byte for byte.
std::vector<std::uint8_t> frame(std::vector<std::uint8_t> body) {
    std::uint32_t n = std::uint32_t(body.size());
    body.insert(body.begin(), {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16),
                               std::uint8_t(n >> 24)});
    return body;
}

std::vector<std::uint8_t> le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// A call's body: session, selector, form, input count, capacity, then `input` as given.
std::vector<std::uint8_t> callBody(std::uint32_t session, std::uint8_t selector, std::uint8_t form,
                                   std::uint32_t inputCount, std::uint32_t capacity,
                                   std::vector<std::uint8_t> input) {
    std::vector<std::uint8_t> body = {0x05};
    for (auto part : {le32(77), le32(session)}) body.insert(body.end(), part.begin(), part.end());
    body.push_back(selector);
    body.push_back(form);
    for (auto part : {le32(inputCount), le32(capacity)})
        body.insert(body.end(), part.begin(), part.end());
    body.insert(body.end(), input.begin(), input.end());
    return body;
}

std::vector<std::uint8_t> helloBody(std::uint16_t version, std::uint8_t masterFlag,
                                    std::vector<std::string> devices) {
    std::vector<std::uint8_t> body = {
        0x01, 77, 0, 0, 0, std::uint8_t(version), std::uint8_t(version >> 8), masterFlag};
    if (masterFlag == 1)
        body.insert(body.end(), 32, 'm');
    body.push_back(std::uint8_t(devices.size()));
    body.push_back(std::uint8_t(devices.size() >> 8));
    for (const auto& d : devices) {
        body.push_back(std::uint8_t(d.size()));
        body.push_back(std::uint8_t(d.size() >> 8));
        body.insert(body.end(), d.begin(), d.end());
    }
    return body;
}

struct Malformed {
    const char* name;
    bool afterHello;  // sent after a hello and the opening of a session (whose id is 41)
    std::vector<std::uint8_t> body;
    std::uint8_t answerType;  // the type of the refusal
    std::uint32_t answerTag;
};

void PrintTo(const Malformed& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<std::uint8_t> kBlock(32, 'p');
const std::vector<std::uint8_t> kShortBlock(31, 'p');

class MalformedMessage : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedMessage, IsRefusedAndNothingIsDone) {
    const Malformed& c = GetParam();
    Served served;
    plat::sat::SessionId session = 0;
    if (c.afterHello) {
        session = served.start();
        ASSERT_EQ(session, 41u);
    }
    served.send(frame(c.body));
    Answer answer = served.receive();
    EXPECT_EQ(answer.code, kIOReturnBadArgument);
    EXPECT_EQ(answer.type, c.answerType);
    EXPECT_EQ(answer.tag, c.answerTag);
    {
        std::lock_guard<std::mutex> lock(served.service->mutex);
        EXPECT_EQ(served.service->calls, 0);
        EXPECT_EQ(served.service->closes, 0);
        EXPECT_EQ(served.service->opens, c.afterHello ? 1 : 0);
    }
    EXPECT_EQ(served.factories, c.afterHello ? 1 : 0);
    // The helper goes on: the conversation can still go as it should.
    if (!c.afterHello)
        session = served.start();
    std::uint32_t capacity = 0;
    MethodCall test{CallForm::ScalarIScalarO, kZTCmdTest, nullptr, 0, nullptr, &capacity};
    served.send(encodeCall(9, session, test));
    Answer later = served.receive();
    EXPECT_EQ(later.code, kIOReturnSuccess);
    EXPECT_EQ(later.tag, 9u);
    std::lock_guard<std::mutex> lock(served.service->mutex);
    EXPECT_EQ(served.service->calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedMessage,
    testing::Values(
        Malformed{"UnknownType", true, {0x06, 77, 0, 0, 0}, 0x80, 77},
        Malformed{"TypeZero", true, {0x00, 77, 0, 0, 0}, 0x80, 77},
        Malformed{"AnswerTypeSentAsRequest", true, {0x85, 77, 0, 0, 0}, 0x80, 77},
        Malformed{"CutOffHeader", true, {0x05, 77, 0}, 0x80, 0},
        Malformed{"SelectorNine", true, callBody(41, 9, 0, 0, 0, {}), 0x85, 77},
        Malformed{"SelectorFarOut", true, callBody(41, 0xff, 0, 0, 0, {}), 0x85, 77},
        Malformed{"UnknownForm", true, callBody(41, 0, 3, 0, 0, {}), 0x85, 77},
        Malformed{"UnlockInScalarForm", true, callBody(41, 1, 0, 0, 0, {}), 0x85, 77},
        Malformed{"UnlockWithAShortBlock", true, callBody(41, 1, 2, 31, 0, kShortBlock), 0x85, 77},
        Malformed{"UnlockWithoutItsBlock", true, callBody(41, 1, 2, 0, 0, {}), 0x85, 77},
        Malformed{"InputShorterThanItsCount", true, callBody(41, 1, 2, 32, 0, kShortBlock), 0x85,
                  77},
        Malformed{"HugeInputCount", true, callBody(41, 1, 2, 0xffffffff, 0, kBlock), 0x85, 77},
        Malformed{"UnlockAskingForOutput", true, callBody(41, 1, 2, 32, 4, kBlock), 0x85, 77},
        Malformed{"StatusWithAShortAnswer", true, callBody(41, 4, 1, 0, 11, {}), 0x85, 77},
        Malformed{"StatusWithScalarInput", true,
                  callBody(41, 4, 1, 1, 12, {1, 0, 0, 0, 0, 0, 0, 0}), 0x85, 77},
        Malformed{"TestWithAnOutput", true, callBody(41, 0, 0, 0, 1, {}), 0x85, 77},
        Malformed{"EraseUnitInStructureForm", true, callBody(41, 8, 2, 0, 0, {}), 0x85, 77},
        Malformed{"SessionNeverGivenOut", true, callBody(99, 0, 0, 0, 0, {}), 0x85, 77},
        Malformed{"SessionZero", true, callBody(0, 0, 0, 0, 0, {}), 0x85, 77},
        Malformed{"TrailingByte", true, callBody(41, 0, 0, 0, 0, {0}), 0x85, 77},
        Malformed{
            "OpenOfADriveNotListed", true, {0x03, 77, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 0x83, 77},
        Malformed{"OpenCutOff", true, {0x03, 77, 0, 0, 0, 0, 0, 0, 0}, 0x83, 77},
        Malformed{"CloseOfASessionNeverGivenOut", true, {0x04, 77, 0, 0, 0, 7, 0, 0, 0}, 0x84, 77},
        Malformed{"ListWithTrailingBytes", true, {0x02, 77, 0, 0, 0, 1}, 0x82, 77},
        Malformed{"ListBeforeHello", false, {0x02, 77, 0, 0, 0}, 0x82, 77},
        Malformed{"CallBeforeHello", false, callBody(41, 0, 0, 0, 0, {}), 0x85, 77},
        Malformed{"HelloOfTheFirstVersion", false, helloBody(1, 0, {}), 0x81, 77},
        Malformed{"HelloOfALaterVersion", false, helloBody(kProtocolVersion + 1, 0, {}), 0x81, 77},
        Malformed{"HelloWithAMasterFlagOfTwo", false, helloBody(kProtocolVersion, 2, {}), 0x81, 77},
        Malformed{"HelloWithARelativePath", false, helloBody(kProtocolVersion, 0, {"dev/sdb"}),
                  0x81, 77},
        Malformed{"HelloWithAnEmptyPath", false, helloBody(kProtocolVersion, 0, {""}), 0x81, 77},
        Malformed{"HelloWithANulInAPath", false,
                  helloBody(kProtocolVersion, 0, {std::string("/dev/sd\0b", 9)}), 0x81, 77},
        Malformed{"HelloWithAPathTooLong", false,
                  helloBody(kProtocolVersion, 0, {"/" + std::string(240, 'a')}), 0x81, 77},
        Malformed{
            "HelloWithSeventeenDevices", false,
            helloBody(kProtocolVersion, 0, std::vector<std::string>(17, "/dev/zt-emulated/disk0")),
            0x81, 77},
        Malformed{
            "HelloWithTheMasterCutOff", false, {0x01, 77, 0, 0, 0, 1, 0, 1, 'm', 'm'}, 0x81, 77}),
    [](const auto& info) { return std::string(info.param.name); });

// What the helper cannot go on after: a frame whose length is out of bounds (it cannot be
// skipped), and a second hello on the same stream (one client, one session). Each is refused,
// then the helper ends the conversation with status 1; the service made for the first hello
// saw nothing more.
struct Ending {
    const char* name;
    bool afterHello;
    std::vector<std::uint8_t> bytes;  // sent as they are, after the hello when afterHello
    std::uint8_t answerType;
    std::uint32_t answerTag;
};

void PrintTo(const Ending& c, std::ostream* os) {
    *os << c.name;
}

class EndsTheConversation : public testing::TestWithParam<Ending> {};

TEST_P(EndsTheConversation, RefusedThenTheHelperEnds) {
    const Ending& c = GetParam();
    Served served;
    if (c.afterHello)
        served.start();
    ASSERT_TRUE(writeFrame(served.client, c.bytes.data(), c.bytes.size()));
    Answer answer = served.receive();
    EXPECT_EQ(answer.code, kIOReturnBadArgument);
    EXPECT_EQ(answer.type, c.answerType);
    EXPECT_EQ(answer.tag, c.answerTag);
    std::vector<std::uint8_t> body;
    EXPECT_EQ(readFrame(served.client, kMaxAnswerBody, body), ReadResult::End);
    served.thread.join();
    served.thread = std::thread([] {});
    EXPECT_EQ(served.status, 1);
    EXPECT_EQ(served.factories, c.afterHello ? 1 : 0);
    std::lock_guard<std::mutex> lock(served.service->mutex);
    EXPECT_EQ(served.service->calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndsTheConversation,
    testing::Values(
        Ending{"LengthZero", false, le32(0), kUnknownAnswer, 0},
        Ending{"LengthOneAboveTheLimit", false, le32(kMaxRequestBody + 1), kUnknownAnswer, 0},
        Ending{"LengthAllOnes", false, le32(0xffffffffu), kUnknownAnswer, 0},
        Ending{"SecondHello", true, frame(helloBody(kProtocolVersion, 0, {})), 0x81, 77},
        Ending{"SecondHelloWithAMasterPassword", true, frame(helloBody(kProtocolVersion, 1, {})),
               0x81, 77}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Round trips ----------------------------------------------------------------------------

TEST(RoundTrip, HelloCarriesTheDevicesAndTheMasterPassword) {
    Served served;
    std::uint8_t master[32] = {'f', 'a', 'c', 't', 'o', 'r', 'y'};
    served.send(encodeHello(5, master, {"/dev/zt-emulated/disk0", "/dev/zt-emulated/disk1"}));
    Answer hello = served.receive();
    EXPECT_EQ(hello.type, 0x81);
    EXPECT_EQ(hello.tag, 5u);
    EXPECT_EQ(hello.code, kIOReturnSuccess);
    EXPECT_EQ(hello.version, kProtocolVersion);
    EXPECT_EQ(served.helloDevices,
              (std::vector<std::string>{"/dev/zt-emulated/disk0", "/dev/zt-emulated/disk1"}));
    EXPECT_TRUE(served.masterGiven);
    EXPECT_EQ(served.masterBytes, std::vector<std::uint8_t>(master, master + 32));

    served.send(encodeListDrives(6));
    Answer list = served.receive();
    ASSERT_EQ(list.drives.size(), 2u);
    EXPECT_EQ(list.drives[0].name, "/dev/zt-emulated/disk0");
    EXPECT_EQ(list.drives[0].model, "MODEL");
    EXPECT_EQ(list.drives[0].serial, "SERIAL");
    EXPECT_EQ(list.drives[1].model, "");
}

struct CallCase {
    const char* name;
    int selector;
    CallForm form;
    std::vector<std::uint8_t> input;
    std::uint32_t capacity;
    kern_return_t answer;
    std::uint32_t delivered;
    std::uint32_t eraseTimeout = 0;  // in the answer
};

void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.name;
}

class CallRoundTrip : public testing::TestWithParam<CallCase> {};

TEST_P(CallRoundTrip, InputReachesTheServiceAndTheAnswerComesBack) {
    const CallCase& c = GetParam();
    Served served;
    plat::sat::SessionId session = served.start();
    served.service->answer = c.answer;
    std::uint32_t capacity = c.capacity;
    std::uint8_t out[12] = {};
    MethodCall call{c.form,
                    c.selector,
                    c.input.empty() ? nullptr : c.input.data(),
                    std::uint32_t(c.input.size()),
                    c.capacity ? out : nullptr,
                    &capacity};
    served.send(encodeCall(31, session, call));
    Answer answer = served.receive();
    EXPECT_EQ(answer.type, 0x85);
    EXPECT_EQ(answer.tag, 31u);
    EXPECT_EQ(answer.code, c.answer);
    EXPECT_TRUE(answer.full);
    EXPECT_EQ(answer.delivered, c.delivered);
    EXPECT_EQ(answer.eraseTimeoutMs, c.eraseTimeout);
    std::lock_guard<std::mutex> lock(served.service->mutex);
    EXPECT_EQ(served.service->lastSelector, c.selector);
    EXPECT_EQ(served.service->lastSession, session);
    EXPECT_EQ(served.service->lastInput, c.input);
    if (c.delivered == 12) {
        std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        EXPECT_EQ(answer.output, expected);
    }
}

std::vector<std::uint8_t> block(const std::string& text) {
    std::vector<std::uint8_t> b(32, 0);
    std::memcpy(b.data(), text.data(), text.size());
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallRoundTrip,
    testing::Values(
        CallCase{"Test", 0, CallForm::ScalarIScalarO, {}, 0, kIOReturnSuccess, 0},
        CallCase{"Unlock", 1, CallForm::StructureIStructureO, block("pw"), 0, kIOReturnSuccess, 0},
        CallCase{"RefusedUnlock", 3, CallForm::StructureIStructureO, block("wrong"), 0,
                 kIOReturnNotPermitted, 0},
        CallCase{"Status", 4, CallForm::ScalarIStructureO, {}, 12, kIOReturnSuccess, 12},
        CallCase{"FailedStatusDeliversNothing",
                 4,
                 CallForm::ScalarIStructureO,
                 {},
                 12,
                 kIOReturnNotResponding,
                 0},
        // Only a successful erase prepare tells the erase timeout.
        CallCase{"ErasePrepare", 7, CallForm::ScalarIScalarO, {}, 0, kIOReturnSuccess, 0, 123456},
        CallCase{"RefusedErasePrepare", 7, CallForm::ScalarIScalarO, {}, 0, kIOReturnBusy, 0, 0},
        CallCase{"EraseUnit", 8, CallForm::ScalarIScalarO, {}, 0, kIOReturnSuccess, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The call answer byte for byte: code, delivered count, erase timeout, then the output.
TEST(RoundTrip, CallAnswerLayout) {
    EXPECT_EQ(
        encodeCallAnswer(3, kIOReturnSuccess, CallForm::ScalarIScalarO, nullptr, 0, 0x01020304),
        frame({0x85, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1}));
    EXPECT_EQ(encodeCallAnswer(4, kIOReturnSuccess, CallForm::ScalarIStructureO, "ab", 2),
              frame({0x85, 4, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}));
    Answer answer;
    auto body = encodeCallAnswer(5, kIOReturnSuccess, CallForm::ScalarIScalarO, nullptr, 0, 7);
    ASSERT_TRUE(decodeAnswer(body.data() + 4, body.size() - 4, answer));
    EXPECT_EQ(answer.eraseTimeoutMs, 7u);
    // An answer of the first version, without the erase timeout, does not parse; nor does one
    // with bytes its delivered count does not cover.
    std::vector<std::uint8_t> old = {0x85, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(decodeAnswer(old.data(), old.size(), answer));
    std::vector<std::uint8_t> trailing = {0x85, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0,    0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(decodeAnswer(trailing.data(), trailing.size(), answer));
}

// ---- The limits of hello, checked by the client before it starts the helper -----------------

struct DevicesCase {
    const char* name;
    std::vector<std::string> devices;
    std::string problem;  // what the client's check says; empty: the helper takes them
};

void PrintTo(const DevicesCase& c, std::ostream* os) {
    *os << c.name;
}

class HelloDevices : public testing::TestWithParam<DevicesCase> {};

// The client's check refuses exactly the devices the helper's decoder would refuse.
TEST_P(HelloDevices, TheClientRefusesWhatTheHelperWould) {
    const DevicesCase& c = GetParam();
    EXPECT_EQ(helloDevicesProblem(c.devices), c.problem);
    auto body = helloBody(kProtocolVersion, 0, c.devices);
    Request request;
    DecodeError error;
    EXPECT_EQ(decodeRequest(body.data(), body.size(), DecodeContext{}, request, error),
              c.problem.empty());
}

const std::string kLongest = "/" + std::string(kMaxPathBytes - 1, 'a');

INSTANTIATE_TEST_SUITE_P(
    Table, HelloDevices,
    testing::Values(
        DevicesCase{"None", {}, ""},
        DevicesCase{"SixteenOfTheLongestPaths", std::vector<std::string>(16, kLongest), ""},
        DevicesCase{"Seventeen", std::vector<std::string>(17, "/dev/zt-emulated/disk0"),
                    "17 devices named, at most 16 can be"},
        DevicesCase{"APathOneByteTooLong",
                    {"/dev/zt-emulated/disk0", kLongest + "b"},
                    "the device path /aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa... is 241 bytes "
                    "long, at most 240 can be"},
        DevicesCase{"ARelativePath", {"dev/sdb"}, "the device path \"dev/sdb\" is not absolute"},
        DevicesCase{"AnEmptyPath", {""}, "a device path is empty"},
        DevicesCase{
            "ANulInAPath", {std::string("/dev/sd\0b", 9)}, "a device path holds a NUL byte"}),
    [](const auto& info) { return std::string(info.param.name); });

// The decoder reads nothing past the body it is given, whatever the body's length.
TEST(RoundTrip, EveryCutOffCallIsRefused) {
    std::vector<std::uint8_t> whole = callBody(41, 1, 2, 32, 0, kBlock);
    auto open = [](const void*, plat::sat::SessionId s) { return s == 41; };
    DecodeContext context{true, 1, open, nullptr};
    for (std::size_t size = 0; size < whole.size(); ++size) {
        std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + long(size));
        Request request;
        DecodeError error;
        EXPECT_FALSE(decodeRequest(cut.data(), cut.size(), context, request, error)) << size;
    }
    Request request;
    DecodeError error;
    EXPECT_TRUE(decodeRequest(whole.data(), whole.size(), context, request, error));
    EXPECT_EQ(std::vector<std::uint8_t>(request.input.data(), request.input.data() + 32), kBlock);
}

}  // namespace
