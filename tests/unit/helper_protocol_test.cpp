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

#include "bridge_errors.h"
#include "helper/helper_server.h"
#include "helper/protocol.h"

namespace {

using namespace plat::helper;

// A drive service that records what reaches it.
class RecordingService : public plat::sat::DriveService {
  public:
    std::vector<plat::sat::DriveInfo> drives() const override {
        return {{"/dev/zt-emulated/disk0", "MODEL", "SERIAL"}, {"/dev/zt-emulated/disk1", "", ""}};
    }
    // Every call counts in `opens`, even a refused one, but not in `calls`. The session id is 40
    // plus the count, so the first open on a fresh `Served` yields 41. The malformed table's
    // session numbers and the `ASSERT_EQ(session, 41u)` depend on that.
    kern_return_t open(std::size_t, std::uint32_t type, plat::sat::SessionId* session) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++opens;
        if (type != 0)
            return kIOReturnUnsupported;
        *session = 40 + opens;
        return kIOReturnSuccess;
    }
    // Only counts. The malformed test expects zero closes, so a refused message must never close
    // the session that `start` opened.
    void close(plat::sat::SessionId) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++closes;
    }
    // The description is filled before `answer` is consulted, so it is filled even when the call
    // fails. The describe round trip expects an empty description on failure, which means the
    // helper must drop it. Describe does not go through `record`, so `lastSession` and `lastInput`
    // keep their earlier values.
    kern_return_t describe(std::size_t drive, plat::DriveDescription& description) override {
        description = {"MODEL", "SERIAL", 500107862016, 0x0127, 0x000c, 0x812c};
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        lastOperation = int(MessageType::Describe);
        lastDrive = drive;
        return answer;
    }
    // Goes through `record` with no block, so `lastInput` ends up empty. The round trip compares
    // that with the case's empty input.
    kern_return_t test(plat::sat::SessionId session) override {
        return record(MessageType::Test, session, nullptr);
    }
    // Writes 1, 2, 3 and so on into every byte whatever `answer` is. A failed status that still
    // came back as 1 to 12 would show the helper passing the record on when it should not.
    kern_return_t status(plat::sat::SessionId session,
                         plat::sat::SecurityStatusRecord& status) override {
        for (std::size_t i = 0; i < status.size(); ++i) status[i] = std::uint8_t(i + 1);
        return record(MessageType::Status, session, nullptr);
    }
    // The kind is kept apart from `record` so the round trip can check the unlock's identifier
    // byte decoded to the right enum.
    kern_return_t unlock(plat::sat::SessionId session, const plat::sat::PasswordBlock& block,
                         plat::sat::PasswordKind kind) override {
        lastKind = kind;
        return record(MessageType::Unlock, session, &block);
    }
    // Takes no block from the client; the master, if any, was handed to the factory at hello.
    kern_return_t unlockWithGivenMaster(plat::sat::SessionId session) override {
        return record(MessageType::UnlockWithGivenMaster, session, nullptr);
    }
    kern_return_t unlockAndMount(plat::sat::SessionId session,
                                 const plat::sat::PasswordBlock& block) override {
        return record(MessageType::UnlockAndMount, session, &block);
    }
    // The level decoded from the byte after the block is stored for the set password cases, High
    // or Maximum.
    kern_return_t setPassword(plat::sat::SessionId session, const plat::sat::PasswordBlock& block,
                              plat::sat::SecurityLevel level) override {
        lastLevel = level;
        return record(MessageType::SetPassword, session, &block);
    }
    kern_return_t disablePassword(plat::sat::SessionId session,
                                  const plat::sat::PasswordBlock& block) override {
        return record(MessageType::DisablePassword, session, &block);
    }
    kern_return_t mount(plat::sat::SessionId session) override {
        return record(MessageType::Mount, session, nullptr);
    }
    // The timeout is set to 123456 on every call, refused or not. Only successful erase prepare
    // cases expect it in the answer, so the refused case checks the helper drops it. A null
    // `master` leaves `lastInput` empty.
    kern_return_t erasePrepare(plat::sat::SessionId session, const plat::sat::PasswordBlock* master,
                               std::uint32_t& eraseTimeoutMs) override {
        eraseTimeoutMs = 123456;
        return record(MessageType::ErasePrepare, session, master);
    }
    // The decoded mode is stored so the enhanced cases can tell a mode byte of 1 from 0.
    kern_return_t eraseUnit(plat::sat::SessionId session, plat::sat::EraseMode mode) override {
        lastEraseMode = mode;
        return record(MessageType::EraseUnit, session, nullptr);
    }

    // Guards every field below. The service runs on `Served`'s helper thread while the test body
    // reads the fields, so the tests lock it too.
    std::mutex mutex;
    // `calls` counts describe and every operation that goes through `record`, never open or close.
    // That is why the tests can expect zero calls after `start`.
    int opens = 0, closes = 0, calls = 0;
    plat::sat::SessionId lastSession = 0;
    int lastOperation = -1;                                               // its message type
    plat::sat::SecurityLevel lastLevel = plat::sat::SecurityLevel::High;  // of a set password
    std::size_t lastDrive = 0;                                            // of describe
    plat::sat::PasswordKind lastKind = plat::sat::PasswordKind::User;     // of an unlock
    plat::sat::EraseMode lastEraseMode = plat::sat::EraseMode::Normal;    // of an erase unit
    // The 32 bytes of the last block passed in, or empty when the last recorded operation took
    // none.
    std::vector<std::uint8_t> lastInput;
    // What describe and each `record`ed operation return. Tests change it between requests to make
    // the next call fail.
    kern_return_t answer = kIOReturnSuccess;

  private:
    // Clears `lastInput` on every call, so an operation without a block never shows the previous
    // one's bytes. When a block is given, it copies 32 bytes from the start of it.
    kern_return_t record(MessageType operation, plat::sat::SessionId session,
                         const plat::sat::PasswordBlock* block) {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        lastSession = session;
        lastOperation = int(operation);
        lastInput.clear();
        if (block)
            lastInput.assign(*block, *block + 32);
        return answer;
    }
};

// The helper's loop on one end of a socket pair, the test on the other.
class Served {
  public:
    // The server end goes to `serveClient` as both its input and its output. The factory lambda
    // runs when a hello is accepted and returns the shared service, so the test can inspect what
    // the helper did with it. The return of `serveClient` lands in `status`.
    Served() {
        int ends[2];
        // `EXPECT` rather than `ASSERT`, because a fatal assertion cannot return from a
        // constructor.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        client = ends[0];
        int server = ends[1];
        thread = std::thread([this, server] {
            // `factories` counts how many hellos reached the factory. The malformed and ending
            // tests expect 0 or 1 from it.
            status = serveClient(server, server, [this](const auto& devices, auto master) {
                ++factories;
                helloDevices = devices;
                // A master is recorded only when one was passed and reports itself present;
                // `masterBytes` stays empty otherwise.
                masterGiven = master && master->present();
                if (masterGiven)
                    masterBytes.assign(master->bytes(), master->bytes() + 32);
                return service;
            });
            ::close(server);
        });
    }
    // Shutting the write half lets the helper's read see the end of the stream, so `serveClient`
    // returns and the join can finish. Without it the join would wait forever. The client end is
    // closed only after the thread is gone.
    ~Served() {
        shutdown(client, SHUT_WR);
        thread.join();
        ::close(client);
    }
    // The encoders' output and `frame` already begin with the 4-byte length, so the bytes are
    // written exactly as given. The second overload takes the encoders that return `SecretBytes`.
    void send(const std::vector<std::uint8_t>& frame) {
        ASSERT_TRUE(writeFrame(client, frame.data(), frame.size()));
    }
    void send(const SecretBytes& frame) {
        ASSERT_TRUE(writeFrame(client, frame.data(), frame.size()));
    }
    // The body comes back without its length prefix and is decoded. A failed read or decode only
    // marks the test failed and returns a default `Answer`, so the checks that follow report it.
    Answer receive() {
        std::vector<std::uint8_t> body;
        Answer answer;
        EXPECT_EQ(readFrame(client, kMaxAnswerBody, body), ReadResult::Frame);
        EXPECT_TRUE(decodeAnswer(body.data(), body.size(), answer));
        return answer;
    }
    // Hello, and a session on drive 0; its id.
    plat::sat::SessionId start() {
        // Hello with tag 1, no master and no devices, then open of drive 0 with type 0 and tag 2.
        // On a fresh `Served` the answer's session is 41.
        send(encodeHello(1, nullptr, {}));
        EXPECT_EQ(receive().code, kIOReturnSuccess);
        send(encodeOpen(2, 0, 0));
        return receive().session;
    }

    // Members are initialised before the constructor body starts the thread, so the factory always
    // finds the service made.
    std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
    int client = -1;
    std::thread thread;
    // Holds `serveClient`'s return once it ends. It is read only after the thread has been joined.
    int status = -1;
    int factories = 0;
    std::vector<std::string> helloDevices;
    bool masterGiven = false;
    std::vector<std::uint8_t> masterBytes;
};

// A frame around a body given byte for byte.
std::vector<std::uint8_t> frame(std::vector<std::uint8_t> body) {
    // Prepends the body's length, least significant byte first. A 9-byte body becomes 9, 0, 0, 0
    // followed by the body.
    std::uint32_t n = std::uint32_t(body.size());
    body.insert(body.begin(), {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16),
                               std::uint8_t(n >> 24)});
    return body;
}

// The four bytes of `v`, least significant first, matching the frame length and every 32-bit field
// below.
std::vector<std::uint8_t> le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// A request's body given byte for byte after its type and tag 77: the session, then `rest`.
std::vector<std::uint8_t> opBody(std::uint8_t type, std::uint32_t session,
                                 std::vector<std::uint8_t> rest = {}) {
    // For example, `opBody(0x05, 41)` gives 0x05, 77, 0, 0, 0, 41, 0, 0, 0: the type, the tag and
    // the session, nine bytes in all.
    std::vector<std::uint8_t> body = {type};
    for (auto part : {le32(77), le32(session)}) body.insert(body.end(), part.begin(), part.end());
    body.insert(body.end(), rest.begin(), rest.end());
    return body;
}

// The erase prepare flag followed by `rest`.
std::vector<std::uint8_t> flagged(std::uint8_t flag, std::vector<std::uint8_t> rest = {}) {
    // Unlock, set password and erase prepare carry a one-byte identifier, level or flag before
    // their block, so the malformed cases build it with this.
    rest.insert(rest.begin(), flag);
    return rest;
}

// The hello layout: type 0x01, tag 77, version in two bytes, the master flag, 32 'm' bytes only
// when the flag is 1, a two-byte device count, then each path with a two-byte length. A flag of 2
// adds no block, which is how the bad-flag case is built.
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
    // When true, 41 is the only session the helper has handed out, so 41 names a live one and 99
    // or 0 do not.
    bool afterHello;  // sent after a hello and the opening of a session (whose id is 41)
    std::vector<std::uint8_t> body;
    std::uint8_t answerType;  // the type of the refusal
    // 0 when the header is cut off before its tag is whole, as in `CutOffHeader` with only 2 tag
    // bytes.
    std::uint32_t answerTag;
};

void PrintTo(const Malformed& c, std::ostream* os) {
    *os << c.name;
}

// One exact password block, one byte short, one byte over, and two blocks back to back.
const std::vector<std::uint8_t> kBlock(32, 'p');
const std::vector<std::uint8_t> kShortBlock(31, 'p');
const std::vector<std::uint8_t> kLongBlock(33, 'p');
const std::vector<std::uint8_t> kTwoBlocks(64, 'p');

class MalformedMessage : public testing::TestWithParam<Malformed> {};

// Each case sends one bad frame, expects a `kIOReturnBadArgument` refusal with the given type and
// tag, and checks the service saw no call. Then it proves the conversation still works with a Test
// request.
TEST_P(MalformedMessage, IsRefusedAndNothingIsDone) {
    const Malformed& c = GetParam();
    Served served;
    plat::sat::SessionId session = 0;
    if (c.afterHello) {
        // Opening the session here counts one open and one factory call, which the checks below
        // subtract.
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
        // The open from `start` is the only one, and no operation reached the service, whatever
        // the bad message named.
        EXPECT_EQ(served.service->opens, c.afterHello ? 1 : 0);
    }
    EXPECT_EQ(served.factories, c.afterHello ? 1 : 0);
    // The helper goes on: the conversation can still go as it should.
    if (!c.afterHello)
        session = served.start();
    // Tag 9 differs from 77, so the answer checked is this one, not a leftover. One call proves
    // the service was reached only now.
    served.send(encodeSessionOperation(MessageType::Test, 9, session));
    Answer later = served.receive();
    EXPECT_EQ(later.code, kIOReturnSuccess);
    EXPECT_EQ(later.tag, 9u);
    std::lock_guard<std::mutex> lock(served.service->mutex);
    EXPECT_EQ(served.service->calls, 1);
}

// A refusal carries the request's type with 0x80 set, or 0x80 alone when the type is unknown or
// the header is cut. Open's body is the tag, drive and session type, four bytes each (13 bytes).
// Describe's is the tag and a four-byte drive index (9 bytes). With two drives listed, index 2 is
// the first out of range.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedMessage,
    testing::Values(
        Malformed{"UnknownType", true, {0x10, 77, 0, 0, 0}, 0x80, 77},
        Malformed{"TypeZero", true, {0x00, 77, 0, 0, 0}, 0x80, 77},
        Malformed{"AnswerTypeSentAsRequest", true, {0x85, 77, 0, 0, 0}, 0x80, 77},
        Malformed{"CutOffHeader", true, {0x05, 77, 0}, 0x80, 0},
        Malformed{"TypePastTheLastWithASession", true, opBody(0x10, 41), 0x80, 77},
        Malformed{"TypeFarOut", true, opBody(0xff, 41), 0x80, 77},
        Malformed{"UnlockWithoutItsBlock", true, opBody(0x07, 41), 0x87, 77},
        Malformed{"UnlockWithAShortBlock", true, opBody(0x07, 41, flagged(0, kShortBlock)), 0x87,
                  77},
        Malformed{"UnlockWithALongBlock", true, opBody(0x07, 41, flagged(1, kLongBlock)), 0x87, 77},
        Malformed{"UnlockWithTwoBlocks", true, opBody(0x07, 41, flagged(0, kTwoBlocks)), 0x87, 77},
        Malformed{"UnlockWithoutItsIdentifier", true, opBody(0x07, 41, kBlock), 0x87, 77},
        Malformed{"UnlockWithAnIdentifierOfTwo", true, opBody(0x07, 41, flagged(2, kBlock)), 0x87,
                  77},
        Malformed{"UnlockAndMountWithAShortBlock", true, opBody(0x08, 41, kShortBlock), 0x88, 77},
        Malformed{"UnlockAndMountWithALongBlock", true, opBody(0x08, 41, kLongBlock), 0x88, 77},
        Malformed{"SetPasswordWithAShortBlock", true, opBody(0x09, 41, flagged(0, kShortBlock)),
                  0x89, 77},
        Malformed{"SetPasswordWithALongBlock", true, opBody(0x09, 41, flagged(1, kLongBlock)), 0x89,
                  77},
        Malformed{"SetPasswordWithoutItsLevel", true, opBody(0x09, 41, kBlock), 0x89, 77},
        Malformed{"SetPasswordWithALevelOfTwo", true, opBody(0x09, 41, flagged(2, kBlock)), 0x89,
                  77},
        Malformed{"DisablePasswordWithAShortBlock", true, opBody(0x0a, 41, kShortBlock), 0x8a, 77},
        Malformed{"DisablePasswordWithALongBlock", true, opBody(0x0a, 41, kLongBlock), 0x8a, 77},
        Malformed{"StatusWithAPayload", true, opBody(0x06, 41, {0}), 0x86, 77},
        Malformed{"StatusWithABlock", true, opBody(0x06, 41, kBlock), 0x86, 77},
        Malformed{"TestWithAPayload", true, opBody(0x05, 41, {1}), 0x85, 77},
        Malformed{"MountWithABlock", true, opBody(0x0b, 41, kBlock), 0x8b, 77},
        Malformed{"EraseUnitWithABlock", true, opBody(0x0d, 41, kBlock), 0x8d, 77},
        Malformed{
            "UnlockWithGivenMasterWithItsSessionCutOff", true, {0x0f, 77, 0, 0, 0, 41}, 0x8f, 77},
        Malformed{"UnlockWithGivenMasterWithABlock", true, opBody(0x0f, 41, kBlock), 0x8f, 77},
        Malformed{"EraseUnitWithoutItsMode", true, opBody(0x0d, 41), 0x8d, 77},
        Malformed{"EraseUnitWithAModeOfTwo", true, opBody(0x0d, 41, {2}), 0x8d, 77},
        Malformed{"EraseUnitWithAModeOfFF", true, opBody(0x0d, 41, {0xff}), 0x8d, 77},
        Malformed{"EraseUnitWithTwoModes", true, opBody(0x0d, 41, {1, 1}), 0x8d, 77},
        Malformed{"EraseUnitWithAModeAndABlock", true, opBody(0x0d, 41, flagged(1, kBlock)), 0x8d,
                  77},
        Malformed{"ErasePrepareWithoutItsFlag", true, opBody(0x0c, 41), 0x8c, 77},
        Malformed{"ErasePrepareWithAMasterFlagOfTwo", true, opBody(0x0c, 41, flagged(2, kBlock)),
                  0x8c, 77},
        Malformed{"ErasePrepareWithTheMasterCutOff", true,
                  opBody(0x0c, 41, flagged(1, kShortBlock)), 0x8c, 77},
        Malformed{"ErasePrepareWithALongMaster", true, opBody(0x0c, 41, flagged(1, kLongBlock)),
                  0x8c, 77},
        Malformed{"ErasePrepareWithABlockButNoFlag", true, opBody(0x0c, 41, flagged(0, kBlock)),
                  0x8c, 77},
        Malformed{"SessionCutOff", true, {0x05, 77, 0, 0, 0, 41, 0}, 0x85, 77},
        Malformed{"SessionNeverGivenOut", true, opBody(0x05, 99), 0x85, 77},
        Malformed{"SessionZero", true, opBody(0x05, 0), 0x85, 77},
        Malformed{"UnlockOfASessionNeverGivenOut", true, opBody(0x07, 99, flagged(0, kBlock)), 0x87,
                  77},
        Malformed{"ErasePrepareOfASessionNeverGivenOut", true, opBody(0x0c, 99, flagged(0)), 0x8c,
                  77},
        Malformed{"TrailingByte", true, opBody(0x0b, 41, {0}), 0x8b, 77},
        Malformed{
            "OpenOfADriveNotListed", true, {0x03, 77, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 0x83, 77},
        Malformed{"OpenCutOff", true, {0x03, 77, 0, 0, 0, 0, 0, 0, 0}, 0x83, 77},
        Malformed{"CloseOfASessionNeverGivenOut", true, {0x04, 77, 0, 0, 0, 7, 0, 0, 0}, 0x84, 77},
        Malformed{"DescribeCutOff", true, {0x0e, 77, 0, 0, 0, 0, 0}, 0x8e, 77},
        Malformed{"DescribeWithTrailingByte", true, {0x0e, 77, 0, 0, 0, 0, 0, 0, 0, 0}, 0x8e, 77},
        Malformed{"DescribeWithABlock", true, opBody(0x0e, 0, kBlock), 0x8e, 77},
        Malformed{"DescribeOfADriveNotListed", true, {0x0e, 77, 0, 0, 0, 2, 0, 0, 0}, 0x8e, 77},
        Malformed{"DescribeBeforeHello", false, {0x0e, 77, 0, 0, 0, 0, 0, 0, 0}, 0x8e, 77},
        Malformed{"ListWithTrailingBytes", true, {0x02, 77, 0, 0, 0, 1}, 0x82, 77},
        Malformed{"ListBeforeHello", false, {0x02, 77, 0, 0, 0}, 0x82, 77},
        Malformed{"TestBeforeHello", false, opBody(0x05, 41), 0x85, 77},
        Malformed{"CloseBeforeHello", false, {0x04, 77, 0, 0, 0, 41, 0, 0, 0}, 0x84, 77},
        Malformed{"UnlockBeforeHello", false, opBody(0x07, 41, kBlock), 0x87, 77},
        Malformed{"OpenBeforeHello", false, {0x03, 77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x83, 77},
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
    // The fields mirror `Malformed`, but a case here also checks the helper's exit status.
    const char* name;
    bool afterHello;
    // Written with `writeFrame` as is, so a case can send a bare length prefix with no body at
    // all.
    std::vector<std::uint8_t> bytes;  // sent as they are, after the hello when afterHello
    std::uint8_t answerType;
    // 0 when no body was read, so no tag exists to echo.
    std::uint32_t answerTag;
};

void PrintTo(const Ending& c, std::ostream* os) {
    *os << c.name;
}

class EndsTheConversation : public testing::TestWithParam<Ending> {};

// After the refusal the helper closes its end, so the next read sees the end of the stream. Status
// 1 is the helper's way out here.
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
    // Joining here lets `status` be read safely. The empty thread put back keeps the destructor's
    // `join` valid, since joining a thread that is not joinable throws `std::system_error`.
    served.thread.join();
    served.thread = std::thread([] {});
    EXPECT_EQ(served.status, 1);
    EXPECT_EQ(served.factories, c.afterHello ? 1 : 0);
    std::lock_guard<std::mutex> lock(served.service->mutex);
    EXPECT_EQ(served.service->calls, 0);
}

// The length cases answer with `kUnknownAnswer` and tag 0 because no body was read. The three
// second-hello cases follow `start`, whose own hello was accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, EndsTheConversation,
    testing::Values(
        Ending{"LengthZero", false, le32(0), kUnknownAnswer, 0},
        Ending{"LengthOneAboveTheLimit", false, le32(kMaxRequestBody + 1), kUnknownAnswer, 0},
        Ending{"LengthAllOnes", false, le32(0xffffffffu), kUnknownAnswer, 0},
        Ending{"SecondHello", true, frame(helloBody(kProtocolVersion, 0, {})), 0x81, 77},
        Ending{"SecondHelloWithAMasterPassword", true, frame(helloBody(kProtocolVersion, 1, {})),
               0x81, 77},
        Ending{"SecondHelloCutOff", true, frame({0x01, 77, 0, 0, 0, 3}), 0x81, 77}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Round trips ----------------------------------------------------------------------------

TEST(RoundTrip, HelloCarriesTheDevicesAndTheMasterPassword) {
    // The array's remaining 25 bytes are zero-initialised, so the master sent is "factory" padded
    // to 32. The factory must record those exact 32 bytes.
    Served served;
    std::uint8_t master[32] = {'f', 'a', 'c', 't', 'o', 'r', 'y'};
    served.send(encodeHello(5, master, {"/dev/zt-emulated/disk0", "/dev/zt-emulated/disk1"}));
    Answer hello = served.receive();
    EXPECT_EQ(hello.type, 0x81);
    EXPECT_EQ(hello.tag, 5u);
    EXPECT_EQ(hello.code, kIOReturnSuccess);
    // The hello answer is the one that reports the helper's protocol version.
    EXPECT_EQ(hello.version, kProtocolVersion);
    EXPECT_EQ(served.helloDevices,
              (std::vector<std::string>{"/dev/zt-emulated/disk0", "/dev/zt-emulated/disk1"}));
    EXPECT_TRUE(served.masterGiven);
    EXPECT_EQ(served.masterBytes, std::vector<std::uint8_t>(master, master + 32));

    // The listed drives come from the service's `drives`. Drive 1's empty model must survive as an
    // empty string rather than break the list.
    served.send(encodeListDrives(6));
    Answer list = served.receive();
    ASSERT_EQ(list.drives.size(), 2u);
    EXPECT_EQ(list.drives[0].name, "/dev/zt-emulated/disk0");
    EXPECT_EQ(list.drives[0].model, "MODEL");
    EXPECT_EQ(list.drives[0].serial, "SERIAL");
    EXPECT_EQ(list.drives[1].model, "");
}

// The text is placed at the front of 32 zero bytes. It must be at most 32 bytes long.
std::vector<std::uint8_t> block(const std::string& text) {
    std::vector<std::uint8_t> b(32, 0);
    std::memcpy(b.data(), text.data(), text.size());
    return b;
}

// One operation per case: the input sent, what the service returns, and what the answer must then
// say.
struct OperationCase {
    const char* name;
    MessageType type;
    std::vector<std::uint8_t> input;  // the block sent (erase prepare: the master, when given)
    kern_return_t answer;             // the service's
    bool reaches = true;              // whether the service is given it
    // Its default is the value given for `answer`, because a default member initialiser may use an
    // earlier member. A case giving only `answer` expects the code passed through unchanged.
    kern_return_t code = answer;      // in the helper's answer
    // Stays 0 unless the case expects the helper to report a timeout.
    std::uint32_t eraseTimeout = 0;   // in the answer to erase prepare
    plat::sat::SecurityLevel level = plat::sat::SecurityLevel::High;  // set password's
    plat::sat::PasswordKind kind = plat::sat::PasswordKind::User;     // unlock's
    plat::sat::EraseMode mode = plat::sat::EraseMode::Normal;         // erase unit's
};

void PrintTo(const OperationCase& c, std::ostream* os) {
    *os << c.name;
}

class OperationRoundTrip : public testing::TestWithParam<OperationCase> {};

TEST_P(OperationRoundTrip, InputReachesTheServiceAndTheAnswerComesBack) {
    const OperationCase& c = GetParam();
    Served served;
    plat::sat::SessionId session = served.start();
    // Set after `start` so hello and open are not affected. Describe and every `record`ed
    // operation return it from here on.
    served.service->answer = c.answer;
    plat::sat::PasswordBlock sent = {};
    // Empty input leaves `sent` all zero. For erase prepare, empty also means no master block is
    // sent.
    if (!c.input.empty())
        std::memcpy(sent, c.input.data(), sizeof sent);
    // The specific encoders come before `carriesPasswordBlock`. Unlock and set password need their
    // kind or level byte after the block, which the malformed table shows the helper demands.
    if (c.type == MessageType::ErasePrepare)
        served.send(encodeErasePrepare(31, session, c.input.empty() ? nullptr : &sent));
    else if (c.type == MessageType::SetPassword)
        served.send(encodeSetPassword(31, session, sent, c.level));
    else if (c.type == MessageType::Unlock)
        served.send(encodeUnlock(31, session, sent, c.kind));
    else if (c.type == MessageType::EraseUnit)
        served.send(encodeEraseUnit(31, session, c.mode));
    else if (carriesPasswordBlock(c.type))
        served.send(encodePasswordOperation(c.type, 31, session, sent));
    else
        served.send(encodeSessionOperation(c.type, 31, session));
    Answer answer = served.receive();
    // For example, Unlock is 0x07, so its answer's type is 0x87.
    EXPECT_EQ(answer.type, std::uint8_t(c.type) | kAnswerBit);
    EXPECT_EQ(answer.tag, 31u);
    EXPECT_EQ(answer.code, c.code);
    // Status and erase prepare answer in full, success or not; the others with the code.
    EXPECT_EQ(answer.full, c.type == MessageType::Status || c.type == MessageType::ErasePrepare);
    // 0 for every case but the successful erase prepares, even though the service sets 123456
    // every time.
    EXPECT_EQ(answer.eraseTimeoutMs, c.eraseTimeout);
    plat::sat::SecurityStatusRecord status{};
    // The service writes 1 to 12 even when it fails, so a failed status must arrive all zero.
    if (c.type == MessageType::Status && c.code == kIOReturnSuccess)
        status = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(answer.status, status);
    std::lock_guard<std::mutex> lock(served.service->mutex);
    EXPECT_EQ(served.service->calls, c.reaches ? 1 : 0);
    if (!c.reaches)
        return;
    EXPECT_EQ(served.service->lastOperation, int(c.type));
    EXPECT_EQ(served.service->lastSession, session);
    // Compares the whole 32-byte block, or emptiness when no block was sent.
    EXPECT_EQ(served.service->lastInput, c.input);
    if (c.type == MessageType::SetPassword) {
        EXPECT_EQ(served.service->lastLevel, c.level);
    }
    if (c.type == MessageType::Unlock) {
        EXPECT_EQ(served.service->lastKind, c.kind);
    }
    if (c.type == MessageType::EraseUnit) {
        EXPECT_EQ(served.service->lastEraseMode, c.mode);
    }
}

// Each refused case's code comes from the service and must reach the client unchanged. That
// includes the `kZT` codes for a missing given master, an unmounted drive and a frozen drive.
INSTANTIATE_TEST_SUITE_P(
    Table, OperationRoundTrip,
    testing::Values(
        OperationCase{"Test", MessageType::Test, {}, kIOReturnSuccess},
        OperationCase{"Unlock", MessageType::Unlock, block("pw"), kIOReturnSuccess},
        OperationCase{"UnlockWithTheMasterPassword", MessageType::Unlock, block("master"),
                      kIOReturnSuccess, true, kIOReturnSuccess, 0, plat::sat::SecurityLevel::High,
                      plat::sat::PasswordKind::Master},
        OperationCase{"RefusedMasterUnlock", MessageType::Unlock, block("wrong"),
                      kIOReturnNotPermitted, true, kIOReturnNotPermitted, 0,
                      plat::sat::SecurityLevel::High, plat::sat::PasswordKind::Master},
        OperationCase{
            "UnlockWithTheGivenMaster", MessageType::UnlockWithGivenMaster, {}, kIOReturnSuccess},
        OperationCase{"UnlockWithoutAGivenMaster",
                      MessageType::UnlockWithGivenMaster,
                      {},
                      kZTReturnNeedsMasterPassword},
        OperationCase{"RefusedUnlockAndMount", MessageType::UnlockAndMount, block("wrong"),
                      kIOReturnNotPermitted},
        OperationCase{"DisablePassword", MessageType::DisablePassword, block("pw"),
                      kIOReturnSuccess},
        OperationCase{"Mount", MessageType::Mount, {}, kZTReturnNotMounted},
        OperationCase{"Status", MessageType::Status, {}, kIOReturnSuccess},
        OperationCase{
            "FailedStatusDeliversNothing", MessageType::Status, {}, kIOReturnNotResponding},
        // Only a successful erase prepare tells the erase timeout.
        OperationCase{"ErasePrepare",
                      MessageType::ErasePrepare,
                      {},
                      kIOReturnSuccess,
                      true,
                      kIOReturnSuccess,
                      123456},
        OperationCase{"ErasePrepareWithTheMasterPassword", MessageType::ErasePrepare,
                      block("master"), kIOReturnSuccess, true, kIOReturnSuccess, 123456},
        OperationCase{"RefusedErasePrepare", MessageType::ErasePrepare, {}, kIOReturnBusy},
        OperationCase{"EraseUnit", MessageType::EraseUnit, {}, kIOReturnSuccess},
        OperationCase{"EnhancedEraseUnit",
                      MessageType::EraseUnit,
                      {},
                      kIOReturnSuccess,
                      true,
                      kIOReturnSuccess,
                      0,
                      plat::sat::SecurityLevel::High,
                      plat::sat::PasswordKind::User,
                      plat::sat::EraseMode::Enhanced},
        OperationCase{"RefusedEnhancedEraseUnit",
                      MessageType::EraseUnit,
                      {},
                      kIOReturnUnsupported,
                      true,
                      kIOReturnUnsupported,
                      0,
                      plat::sat::SecurityLevel::High,
                      plat::sat::PasswordKind::User,
                      plat::sat::EraseMode::Enhanced},
        OperationCase{"SetPassword", MessageType::SetPassword, block("pw"), kIOReturnSuccess},
        OperationCase{"SetPasswordAtMaximum", MessageType::SetPassword, block("pw"),
                      kIOReturnSuccess, true, kIOReturnSuccess, 0,
                      plat::sat::SecurityLevel::Maximum},
        OperationCase{"RefusedSetPassword", MessageType::SetPassword, block("pw"),
                      kZTReturnSecurityFrozen}),
    [](const auto& info) { return std::string(info.param.name); });

// Erase unit byte for byte: the session, then the mode.
TEST(RoundTrip, EraseUnitRequestLayout) {
    // Type 0x0d, tag 3 and session 41 in four bytes each where they are 32-bit, then a single mode
    // byte: 1 for enhanced, 0 for normal.
    EXPECT_EQ(encodeEraseUnit(3, 41, plat::sat::EraseMode::Enhanced),
              frame({0x0d, 3, 0, 0, 0, 41, 0, 0, 0, 1}));
    EXPECT_EQ(encodeEraseUnit(3, 41, plat::sat::EraseMode::Normal),
              frame({0x0d, 3, 0, 0, 0, 41, 0, 0, 0, 0}));
}

// The answers byte for byte: each type's one shape, and no other shape parses.
TEST(RoundTrip, AnswerLayouts) {
    // Type 0x8c, tag, the four-byte code (0 for success), then the timeout least significant
    // first: 0x01020304 becomes 4, 3, 2, 1.
    EXPECT_EQ(encodeErasePrepareAnswer(3, kIOReturnSuccess, 0x01020304),
              frame({0x8c, 3, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1}));
    // After the code come exactly the 12 status bytes as given, with no count or length before
    // them.
    EXPECT_EQ(encodeStatusAnswer(4, kIOReturnSuccess,
                                 {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}),
              frame({0x86, 4,   0,   0,   0,   0,   0,   0,   0,   'a', 'b',
                     'c',  'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}));
    // A code-only answer is nine bytes: type, tag, and the code's four bytes least significant
    // first.
    EXPECT_EQ(encodeCodeAnswer(MessageType::Unlock, 5, kIOReturnNotPermitted),
              frame({0x87, 5, 0, 0, 0, 0xe2, 0x02, 0x00, 0xe0}));
    Answer answer;
    auto body = encodeErasePrepareAnswer(5, kIOReturnSuccess, 7);
    // The encoder's output includes the length prefix, which is why 4 bytes are skipped before
    // decoding the body.
    ASSERT_TRUE(decodeAnswer(body.data() + 4, body.size() - 4, answer));
    EXPECT_EQ(answer.eraseTimeoutMs, 7u);
    EXPECT_TRUE(answer.full);
    struct Unparsed {
        const char* what;
        std::vector<std::uint8_t> body;
    };
    // Each body strays from its type's one accepted shape. Most are one field short, one byte
    // over, or a field the type never carries.
    for (const Unparsed& u : std::vector<Unparsed>{
             {"a status of 11 bytes",
              {0x86, 6, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
             {"a status of 13 bytes",
              {0x86, 6, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
             {"an erase timeout of 2 bytes", {0x8c, 6, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
             {"an unlock answer with more than its code", {0x87, 6, 0, 0, 0, 0, 0, 0, 0, 0}},
             {"a test answer with an erase timeout", {0x85, 6, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
             {"an answer of a type past the last", {0x90, 6, 0, 0, 0, 0, 0, 0, 0}},
             {"an unlock with the given master answer with more than its code",
              {0x8f, 6, 0, 0, 0, 0, 0, 0, 0, 0}},
             // The call answer of the second version: delivered count, erase timeout, 12 bytes.
             {"a call answer of the second version",
              {0x86, 6, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0,  0,  0, 0,
               0,    0, 1, 2, 3, 4, 5, 6, 7, 8,  9, 10, 11, 12}}})
        EXPECT_FALSE(decodeAnswer(u.body.data(), u.body.size(), answer)) << u.what;
}

// Describe: the drive's index reaches the service, and its description comes back whole on
// success; a failure answers the code and an empty description.
TEST(RoundTrip, DescribeCarriesTheDrivesIdentifyWords) {
    // `start` comes first so a drive list exists for index 1 to fall within.
    Served served;
    served.start();
    served.send(encodeDescribe(12, 1));
    Answer answer = served.receive();
    EXPECT_EQ(answer.type, 0x8e);
    EXPECT_EQ(answer.tag, 12u);
    EXPECT_EQ(answer.code, kIOReturnSuccess);
    EXPECT_TRUE(answer.full);
    const plat::DriveDescription& d = answer.description;
    EXPECT_EQ(d.model, "MODEL");
    EXPECT_EQ(d.serial, "SERIAL");
    EXPECT_EQ(d.capacityBytes, 500107862016u);
    EXPECT_EQ(d.securityWord, 0x0127);
    EXPECT_EQ(d.eraseTimeWord, 0x000c);
    EXPECT_EQ(d.enhancedEraseTimeWord, 0x812c);
    {
        std::lock_guard<std::mutex> lock(served.service->mutex);
        EXPECT_EQ(served.service->lastOperation, int(MessageType::Describe));
        EXPECT_EQ(served.service->lastDrive, 1u);
        // The lock is taken because the helper thread reads `answer` when the next describe
        // arrives.
        served.service->answer = kIOReturnNotResponding;
    }
    served.send(encodeDescribe(13, 0));
    Answer failed = served.receive();
    EXPECT_EQ(failed.code, kIOReturnNotResponding);
    // The service filled the description before failing, so an empty one shows the helper
    // discarded it.
    EXPECT_EQ(failed.description.model, "");
    EXPECT_EQ(failed.description.capacityBytes, 0u);
    EXPECT_EQ(failed.description.securityWord, 0);
}

// The describe answer byte for byte, and a cut-off one does not parse.
TEST(RoundTrip, DescribeAnswerLayout) {
    // Model and serial each carry a two-byte length. Capacity is eight bytes least significant
    // first, so 0x0102030405 becomes 5, 4, 3, 2, 1, 0, 0, 0. The three words follow in two bytes
    // each.
    EXPECT_EQ(encodeDescribeAnswer(3, kIOReturnSuccess, {"M", "S", 0x0102030405, 0x21, 0x8001, 7}),
              frame({0x8e, 3, 0, 0, 0, 0, 0, 0, 0,    1, 0,    'M',  1, 0, 'S',
                     5,    4, 3, 2, 1, 0, 0, 0, 0x21, 0, 0x01, 0x80, 7, 0}));
    // The same body one byte short, so the last word has only its low byte.
    std::vector<std::uint8_t> body = {0x8e, 3, 0, 0, 0, 0, 0, 0, 0, 1,    0, 'M',  1,    0,
                                      'S',  5, 4, 3, 2, 1, 0, 0, 0, 0x21, 0, 0x01, 0x80, 7};
    Answer answer;
    EXPECT_FALSE(decodeAnswer(body.data(), body.size(), answer)) << "word 90 cut off";
    // A describe request is the tag and the drive index in four bytes, nine bytes in all.
    EXPECT_EQ(encodeDescribe(4, 2), frame({0x0e, 4, 0, 0, 0, 2, 0, 0, 0}));
}

// ---- The limits of hello, checked by the client before it starts the helper -----------------

struct DevicesCase {
    const char* name;
    std::vector<std::string> devices;
    // The exact message the client would show. The decoder must accept the same devices exactly
    // when it is empty.
    std::string problem;  // what the client's check says; empty: the helper takes them
};

void PrintTo(const DevicesCase& c, std::ostream* os) {
    *os << c.name;
}

class HelloDevices : public testing::TestWithParam<DevicesCase> {};

// The client's check refuses exactly the devices the helper's decoder would refuse.
TEST_P(HelloDevices, TheClientRefusesWhatTheHelperWould) {
    const DevicesCase& c = GetParam();
    // Both checks run on the same devices, so the client's check and the helper's decoder cannot
    // drift apart unnoticed.
    EXPECT_EQ(helloDevicesProblem(c.devices), c.problem);
    auto body = helloBody(kProtocolVersion, 0, c.devices);
    Request request;
    DecodeError error;
    EXPECT_EQ(decodeRequest(body.data(), body.size(), request, error), c.problem.empty());
}

// `kMaxPathBytes` bytes in all, the longest path allowed. Appending "b" gives the 241-byte path
// the message names, one over the limit of 240.
const std::string kLongest = "/" + std::string(kMaxPathBytes - 1, 'a');

// Sixteen of the longest paths pass, while 17 devices or one byte over the length fail. That
// places both limits exactly.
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

// The decoder reads nothing past the body it is given, whatever the body's length, and the
// block it reads is the one sent.
TEST(RoundTrip, EveryCutOffPasswordMessageIsRefused) {
    // Two unlocks, one per identifier, and a master erase prepare. Each is decoded at every
    // shorter length and then whole.
    for (const auto& whole :
         {opBody(0x07, 41, flagged(0, kBlock)), opBody(0x07, 41, flagged(1, kBlock)),
          opBody(0x0c, 41, flagged(1, kBlock))}) {
        for (std::size_t size = 0; size < whole.size(); ++size) {
            // `cut` owns exactly `size` bytes, so any read past the body would leave its
            // allocation.
            std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + long(size));
            Request request;
            DecodeError error;
            EXPECT_FALSE(decodeRequest(cut.data(), cut.size(), request, error)) << size;
        }
        Request request;
        DecodeError error;
        EXPECT_TRUE(decodeRequest(whole.data(), whole.size(), request, error));
        EXPECT_EQ(request.session, 41u);
        // The whole message must yield the session and the very 32 bytes sent.
        ASSERT_EQ(request.block.size(), 32u);
        EXPECT_EQ(std::vector<std::uint8_t>(request.block.data(), request.block.data() + 32),
                  kBlock);
    }
}

}  // namespace
