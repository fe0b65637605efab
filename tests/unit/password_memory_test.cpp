// After an unlock attempt, right or wrong, no copy of the typed password is left anywhere in
// the process's writable memory: not as UTF-8, UTF-16, UTF-32 nor Mac OS Roman, not the first
// characters of any of these, and not the hex form of the password block. What the processor's
// registers still hold counts too: before the scan they are written to memory, as a signal
// would write them. The same holds after runs through the SAT driver on an emulated disk, for
// the typed password and for the bytes of the master password file, and in the helper process
// that serves the driver to a utility without root rights, where the unlock's 512-byte security
// data block is looked for as well.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/main.h"
#include "bridge/simulated_machine.h"
#include "clock.h"
#include "front_end.h"
#include "helper/helper_launch.h"
#include "iokit/io_registry.h"
#include "machine.h"
#include "sat/ata_security.h"
#include "sat/master_password.h"
#include "sat/sat_driver.h"
#include "scripted_run.h"
#include "support/emulated_disk.h"
#include "support/strings_table.h"
#include "terminal/terminal_front_end.h"

namespace {

// A region of our own for the needles, so that the scan can leave it out.
struct NeedleStore {
    char* base = nullptr;
    std::size_t size = 1 << 16;
    std::size_t used = 0;
    NeedleStore() {
        base = static_cast<char*>(
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~NeedleStore() {
        explicit_bzero(base, size);
        munmap(base, size);
    }
    // Moves the bytes in here, wiping where they were.
    std::pair<const char*, std::size_t> add(std::vector<unsigned char> bytes) {
        char* at = base + used;
        std::memcpy(at, bytes.data(), bytes.size());
        used += bytes.size();
        explicit_bzero(bytes.data(), bytes.size());
        return {at, bytes.size()};
    }
};

// The password, made at run time so that no constant holds it: "Grüße-Tr0ub4dor&3x" where the
// letters come from shifted codes (code points below 256), or its ASCII cousin
// "Grosse-Tr0ub4dor&3x", whose every form but UTF-8 is wider than a byte a character.
std::vector<char32_t> password(bool ascii = false) {
    const int shifted[] = {72,  115, 0xFD, 0xE0, 102, 46,  85, 115, 49,
                           118, 99,  53,   101,  112, 115, 39, 52,  121};
    const int asciiShifted[] = {72,  115, 112, 116, 116, 102, 46, 85, 115, 49,
                                118, 99,  53,  101, 112, 115, 39, 52, 121};
    std::vector<char32_t> codes;
    if (ascii) {
        for (int c : asciiShifted) codes.push_back(char32_t(c - 1));
    } else {
        for (int c : shifted) codes.push_back(char32_t(c - 1));
    }
    return codes;
}

std::vector<unsigned char> utf8(const std::vector<char32_t>& codes) {
    std::vector<unsigned char> out;
    for (char32_t c : codes) {
        if (c < 0x80) {
            out.push_back(static_cast<unsigned char>(c));
        } else {
            out.push_back(static_cast<unsigned char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::vector<unsigned char> wide(const std::vector<char32_t>& codes, int width) {
    std::vector<unsigned char> out;
    for (char32_t c : codes)
        for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(c >> (8 * i)));
    return out;
}

std::vector<unsigned char> macRoman(const std::vector<char32_t>& codes) {
    std::vector<unsigned char> out;
    for (char32_t c : codes)  // the two non-ASCII letters used: ü 0x9F, ß 0xA7
        out.push_back(c == 0xFC ? 0x9F : c == 0xDF ? 0xA7 : static_cast<unsigned char>(c));
    return out;
}

// The password block as the bus log would write it: 32 bytes in lower-case hex.
std::vector<unsigned char> blockHex(const std::vector<char32_t>& codes) {
    std::vector<unsigned char> block = macRoman(codes);
    block.resize(32, 0);
    std::vector<unsigned char> out;
    for (unsigned char byte : block) {
        out.push_back(static_cast<unsigned char>("0123456789abcdef"[byte >> 4]));
        out.push_back(static_cast<unsigned char>("0123456789abcdef"[byte & 0x0f]));
    }
    explicit_bzero(block.data(), block.size());
    return out;
}

using Needles = std::vector<std::pair<const char*, std::size_t>>;

// The password's four forms, the first eight characters of each, and the block's hex form,
// moved into the store; codes is wiped.
Needles addForms(NeedleStore& store, std::vector<char32_t>& codes) {
    std::vector<char32_t> prefix(codes.begin(), codes.begin() + 8);
    Needles needles = {
        store.add(utf8(codes)),     store.add(wide(codes, 2)),   store.add(wide(codes, 4)),
        store.add(macRoman(codes)), store.add(utf8(prefix)),     store.add(wide(prefix, 2)),
        store.add(wide(prefix, 4)), store.add(macRoman(prefix)), store.add(blockHex(codes))};
    explicit_bzero(codes.data(), codes.size() * sizeof(char32_t));
    explicit_bzero(prefix.data(), prefix.size() * sizeof(char32_t));
    return needles;
}

// Writes the processor's registers, vector registers included, to memory the scan covers: a
// signal delivered on a stack of our own leaves them there in its frame.
void spillRegisters() {
    static const std::size_t size = 256 * 1024;
    static void* signalStack =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    stack_t alternate{};
    alternate.ss_sp = signalStack;
    alternate.ss_size = size;
    stack_t previous{};
    sigaltstack(&alternate, &previous);
    struct sigaction action {};
    action.sa_handler = [](int) {};
    action.sa_flags = SA_ONSTACK;
    struct sigaction old {};
    sigaction(SIGUSR1, &action, &old);
    raise(SIGUSR1);
    sigaction(SIGUSR1, &old, nullptr);
    sigaltstack(&previous, nullptr);
}

// Every place in writable memory (outside the needle store) where one of the needles occurs.
std::vector<std::string> findCopies(
    const NeedleStore& store, const std::vector<std::pair<const char*, std::size_t>>& needles) {
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w')
            continue;
        if (line.find("[vvar]") != std::string::npos ||
            line.find("[vsyscall]") != std::string::npos)
            continue;
        std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // The store may share a mapping with its neighbours: leave out its bytes alone.
        const std::uintptr_t storeStart = std::uintptr_t(store.base);
        const std::uintptr_t storeEnd = storeStart + store.size;
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> pieces;
        if (storeEnd <= start || end <= storeStart) {
            pieces.push_back({start, end});
        } else {
            if (start < storeStart)
                pieces.push_back({start, storeStart});
            if (storeEnd < end)
                pieces.push_back({storeEnd, end});
        }
        for (auto [from0, to] : pieces) {
            for (auto [needle, length] : needles) {
                const char* from = reinterpret_cast<const char*>(from0);
                std::size_t left = to - from0;
                while (const void* hit = memmem(from, left, needle, length)) {
                    found.push_back(std::to_string(length) + "-byte form in " + line + " at " +
                                    std::to_string(std::uintptr_t(hit) - start));
                    std::size_t skip = static_cast<const char*>(hit) - from + 1;
                    from += skip;
                    left -= skip;
                }
            }
        }
    }
    return found;
}

struct AttemptCase {
    const char* name;
    const char* machine;  // the drive: locked with another password, or without one
    int status;           // how the run ends
};

void PrintTo(const AttemptCase& c, std::ostream* os) {
    *os << c.name;
}

class PasswordMemory : public testing::TestWithParam<AttemptCase> {};

TEST_P(PasswordMemory, NoCopyIsLeftAfterTheAttempt) {
    setenv("ZANTREL_BUNDLE", ZT_BUILD_DIR "/zantrel-unlock.resources", 1);
    plat::installMachine(plat::parseMachine(GetParam().machine, "memory-test"));
    NeedleStore store;
    std::vector<char32_t> codes = password();
    std::vector<unsigned char> typed = utf8(codes);
    Needles needles = addForms(store, codes);

    {
        std::string script;
        script.reserve(256);  // no reallocation leaves a copy behind
        script += "text 128 \"";
        script.append(typed.begin(), typed.end());
        // The first alert confirms a password with characters outside ASCII.
        script += "\"\ncommand \"ok  \"\nalert 1\nalert 1\n";
        explicit_bzero(typed.data(), typed.size());
        zt::test::ScriptedRun run(script);
        explicit_bzero(script.data(), script.capacity());
        int status = 0;
        try {
            status = ZantrelUnlockMain();
        } catch (const zt::test::RunEnded& ended) {
            status = ended.status;
        }
        EXPECT_EQ(status, GetParam().status);
    }
    spillRegisters();
    std::vector<std::string> copies = findCopies(store, needles);
    std::string where;
    for (const std::string& copy : copies) where += "\n  " + copy;
    EXPECT_TRUE(copies.empty()) << "copies of the password:" << where;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordMemory,
    testing::Values(AttemptCase{"Wrong",
                                R"({"bridges":[{"password":"other","security":"locked"}]})", 120},
                    AttemptCase{"Right", R"({"bridges":[{"security":"disabled"}]})", 0}),
    [](const testing::TestParamInfo<AttemptCase>& info) { return info.param.name; });

// The same after the master password was typed into the master password window, opened by
// Unlock with Master Password…, and pressed Continue. The drive's master password is another
// one (a drive that took it would hold its own copy): it refuses the typed one.
struct MasterUnlockCase {
    const char* name;
    bool ascii;
    const char* rest;  // after Continue: the confirmation of a password beyond ASCII, the refusal
};

void PrintTo(const MasterUnlockCase& c, std::ostream* os) {
    *os << c.name;
}

class MasterUnlockMemory : public testing::TestWithParam<MasterUnlockCase> {};

TEST_P(MasterUnlockMemory, NoCopyIsLeftAfterTheWindowWasUsed) {
    setenv("ZANTREL_BUNDLE", ZT_BUILD_DIR "/zantrel-unlock.resources", 1);
    plat::installMachine(plat::parseMachine(
        R"({"bridges":[{"password":"user","masterPassword":"other","security":"locked"}]})",
        "memory-test"));
    NeedleStore store;
    std::vector<char32_t> codes = password(GetParam().ascii);
    std::vector<unsigned char> typed = utf8(codes);
    Needles needles = addForms(store, codes);

    {
        std::string script;
        script.reserve(512);  // no reallocation leaves a copy behind
        script += "command \"mulk\"\ntext 301 \"";
        script.append(typed.begin(), typed.end());
        script += "\"\ncommand \"mstr\"\n";
        script += GetParam().rest;
        explicit_bzero(typed.data(), typed.size());
        zt::test::ScriptedRun run(script);
        explicit_bzero(script.data(), script.capacity());
        int status = 0;
        try {
            status = ZantrelUnlockMain();
        } catch (const zt::test::RunEnded& ended) {
            status = ended.status;
        }
        EXPECT_EQ(status, 120);
        std::vector<std::string> shown = run.transcript();
        EXPECT_NE(std::find(shown.begin(), shown.end(), "window MasterPassword show"), shown.end());
    }
    spillRegisters();
    std::vector<std::string> copies = findCopies(store, needles);
    std::string where;
    for (const std::string& copy : copies) where += "\n  " + copy;
    EXPECT_TRUE(copies.empty()) << "copies of the password:" << where;
}

INSTANTIATE_TEST_SUITE_P(Table, MasterUnlockMemory,
                         testing::Values(MasterUnlockCase{"RefusedByTheDrive", true, "alert 1\n"},
                                         MasterUnlockCase{"BeyondAsciiConfirmedThenRefused", false,
                                                          "alert 1\nalert 1\n"}),
                         [](const testing::TestParamInfo<MasterUnlockCase>& info) {
                             return info.param.name;
                         });

// The same after a new password was typed twice into the set password window and pressed
// Set Password. Only printable ASCII is set, so the password is the ASCII one. No drive here
// keeps it (its own copy would be found as well): the drive refuses it, or it is refused as
// typed before anything is sent.
struct SetPasswordCase {
    const char* name;
    const char* repeatedSuffix;  // typed after the password in the second field
    const char* rest;            // the rest of the script
};

void PrintTo(const SetPasswordCase& c, std::ostream* os) {
    *os << c.name;
}

class SetPasswordMemory : public testing::TestWithParam<SetPasswordCase> {};

TEST_P(SetPasswordMemory, NoCopyIsLeftAfterTheWindowWasUsed) {
    setenv("ZANTREL_BUNDLE", ZT_BUILD_DIR "/zantrel-unlock.resources", 1);
    plat::installMachine(plat::parseMachine(
        R"({"bridges":[{"security":"disabled","fail":{"5":"0xe00002bc"}}]})", "memory-test"));
    NeedleStore store;
    std::vector<char32_t> codes = password(/*ascii=*/true);
    std::vector<unsigned char> typed = utf8(codes);
    Needles needles = addForms(store, codes);

    {
        std::string script;
        script.reserve(512);  // no reallocation leaves a copy behind
        script += "command \"setp\"\ntext 401 \"";
        script.append(typed.begin(), typed.end());
        script += "\"\ntext 402 \"";
        script.append(typed.begin(), typed.end());
        script += GetParam().repeatedSuffix;
        script += "\"\ncommand \"spwd\"\n";
        script += GetParam().rest;
        explicit_bzero(typed.data(), typed.size());
        zt::test::ScriptedRun run(script);
        explicit_bzero(script.data(), script.capacity());
        int status = 0;
        try {
            status = ZantrelUnlockMain();
        } catch (const zt::test::RunEnded& ended) {
            status = ended.status;
        }
        EXPECT_EQ(status, 120);
        std::vector<std::string> shown = run.transcript();
        EXPECT_NE(std::find(shown.begin(), shown.end(), "window SetPassword show"), shown.end());
    }
    spillRegisters();
    std::vector<std::string> copies = findCopies(store, needles);
    std::string where;
    for (const std::string& copy : copies) where += "\n  " + copy;
    EXPECT_TRUE(copies.empty()) << "copies of the password:" << where;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetPasswordMemory,
    testing::Values(SetPasswordCase{"RefusedByTheDrive", "", "alert 1\n"},
                    SetPasswordCase{"TypedTwiceDifferently", "!", "alert 1\n"}),
    [](const testing::TestParamInfo<SetPasswordCase>& info) { return info.param.name; });

// A master password for the erase, made at run time as the typed one is: "Ma5ter-Key_0f-Drive".
std::vector<unsigned char> masterPassword() {
    const int shifted[] = {78, 98, 54,  117, 102, 115, 46,  76,  102, 122,
                           96, 49, 103, 46,  69,  115, 106, 119, 102};
    std::vector<unsigned char> bytes;
    for (int c : shifted) bytes.push_back(static_cast<unsigned char>(c - 1));
    return bytes;
}

// The master password's bytes, its first eight, and its block's hex form, moved into the store.
Needles addMasterForms(NeedleStore& store) {
    std::vector<unsigned char> bytes = masterPassword();
    std::vector<char32_t> codes(bytes.begin(), bytes.end());
    Needles needles = {store.add(masterPassword()),
                       store.add(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8)),
                       store.add(blockHex(codes))};
    explicit_bzero(bytes.data(), bytes.size());
    explicit_bzero(codes.data(), codes.size() * sizeof(char32_t));
    return needles;
}

// The same scan after runs through the SAT driver on an emulated disk, the drive named as
// --device names it. The emulated disk is served by the preload library, which must be in the
// process from its start: the test runs itself again, with the library and the disk, in a
// child that makes the run and the scan (the same test case, told apart by
// ZT_MEMORY_SCAN_DEVICE) and reports by its exit status. The emulated drive's own copies of its
// passwords (its description and state) would be found as well, so no drive here holds the
// password the run sends: the unlock that is not refused goes to a drive without a password
// (which the driver answers without sending the password anywhere), the master password file
// holds another master password than the drive's.
struct SatCase {
    const char* name;
    nlohmann::json disk;
    bool types;          // the password is typed and Unlock pressed
    const char* script;  // the rest of the script
    bool masterFile;     // --master-password-file with masterPassword()
    int status;
    const char* reached;       // what the drive's history shows the run sent it
    bool typesMaster = false;  // Forgot Password…, masterPassword() typed in its window
};

void PrintTo(const SatCase& c, std::ostream* os) {
    *os << c.name;
}

class SatPasswordMemory : public testing::TestWithParam<SatCase> {};

// In the child: the run on the emulated disk, the registry (and with it the master password)
// let go, then the scan.
void runAndScanThroughTheSatDriver(const SatCase& c, const char* device) {
    setenv("ZANTREL_BUNDLE", ZT_BUILD_DIR "/zantrel-unlock.resources", 1);
    plat::installMachine(plat::parseMachine("{}", "memory-test"));
    NeedleStore store;
    std::vector<char32_t> codes = password();
    std::vector<unsigned char> typed = utf8(codes);
    Needles needles = addForms(store, codes);
    for (const auto& needle : addMasterForms(store)) needles.push_back(needle);

    std::shared_ptr<const plat::sat::MasterPassword> master;
    if (c.masterFile)
        master = std::make_shared<const plat::sat::MasterPassword>(
            plat::sat::readMasterPasswordFile(std::getenv("ZT_MEMORY_SCAN_MASTER_FILE")));
    plat::sat::installRealDrives({device}, std::move(master));
    {
        std::string script;
        script.reserve(256);  // no reallocation leaves a copy behind
        if (c.types) {
            script += "text 128 \"";
            script.append(typed.begin(), typed.end());
            script += "\"\ncommand \"ok  \"\nalert 1\n";  // confirmed: beyond ASCII
        }
        explicit_bzero(typed.data(), typed.size());
        if (c.typesMaster) {
            std::vector<unsigned char> master = masterPassword();
            script += "command \"fgot\"\ntext 301 \"";
            script.append(master.begin(), master.end());
            script += "\"\ncommand \"mstr\"\n";
            explicit_bzero(master.data(), master.size());
        }
        script += c.script;
        zt::test::ScriptedRun run(script);
        explicit_bzero(script.data(), script.capacity());
        int status = 0;
        try {
            status = ZantrelUnlockMain();
        } catch (const zt::test::RunEnded& ended) {
            status = ended.status;
        }
        EXPECT_EQ(status, c.status);
    }
    plat::IoRegistry::shared().reset({}, "");
    spillRegisters();
    std::vector<std::string> copies = findCopies(store, needles);
    std::string where;
    for (const std::string& copy : copies) where += "\n  " + copy;
    EXPECT_TRUE(copies.empty()) << "copies of a password:" << where;
}

TEST_P(SatPasswordMemory, NoCopyIsLeftAfterTheRun) {
    const SatCase& c = GetParam();
    if (const char* device = std::getenv("ZT_MEMORY_SCAN_DEVICE")) {
        runAndScanThroughTheSatDriver(c, device);
        return;
    }
    zt::test::EmulatedDisks disks({c.disk});
    zt::test::TempDir dir;
    std::map<std::string, std::string> env = disks.environment();
    env["ZT_MEMORY_SCAN_DEVICE"] = disks.path();
    // No system bus: the mount after an unlock is the rescan alone.
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + dir.file("no-bus");
    if (c.masterFile) {
        std::vector<unsigned char> bytes = masterPassword();
        dir.write("master", std::string(bytes.begin(), bytes.end()) + "\n");
        ASSERT_EQ(chmod(dir.file("master").c_str(), 0600), 0);
        env["ZT_MEMORY_SCAN_MASTER_FILE"] = dir.file("master");
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    zt::test::ProcessResult child = zt::test::runProgram(
        {self, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()}, env);
    EXPECT_EQ(child.exitStatus, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
    nlohmann::json history = disks.state()["history"];
    EXPECT_NE(std::find(history.begin(), history.end(), c.reached), history.end())
        << history.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SatPasswordMemory,
    testing::Values(SatCase{"WrongUnlock",
                            {{"password", "other"}},
                            true,
                            "alert 1\n",
                            false,
                            120,
                            "ata16 f2 51/04"},
                    SatCase{"NoPasswordSet", nlohmann::json::object(), true, "alert 1\n", false,
                            120, "ata16 ec 50/00"},
                    SatCase{"EraseWithTheMasterPasswordFile",
                            {{"password", "other"},
                             {"masterPassword", "the drive's own"},
                             {"eraseTimeWord", 1},
                             {"eraseSeconds", 0.1}},
                            false,
                            "command \"fgot\"\nalert 1\nwait 1\nalert 1\n",
                            true,
                            4,  // the drive refuses that master password
                            "ata16 f4 51/04"},
                    SatCase{"EraseWithATypedMasterPassword",
                            {{"password", "other"},
                             {"masterPassword", "the drive's own"},
                             {"eraseTimeWord", 1},
                             {"eraseSeconds", 0.1}},
                            false,
                            "alert 1\nwait 1\nalert 1\n",
                            false,
                            4,  // the drive refuses that master password
                            "ata16 f4 51/04",
                            true},
                    // Unlock with Master Password… sends the file's
                    SatCase{"MasterUnlockWithTheMasterPasswordFile",
                            {{"password", "other"}, {"masterPassword", "the drive's own"}},
                            false,
                            "command \"mulk\"\nalert 1\n",
                            true,
                            120,  // the script ends after the refusal
                            "ata16 f2 51/04"}),
    [](const testing::TestParamInfo<SatCase>& info) { return info.param.name; });

// ---- The helper process ------------------------------------------------------------------

// The unlock's 512-byte security data block for the typed password (user password, Mac OS
// Roman bytes padded with zeros), moved into the store.
std::pair<const char*, std::size_t> addSecurityBlock(NeedleStore& store) {
    std::vector<char32_t> codes = password();
    std::vector<unsigned char> bytes = macRoman(codes);
    bytes.resize(plat::sat::kPasswordBytes, 0);
    std::vector<unsigned char> block(plat::sat::kSectorBytes);
    plat::sat::fillSecurityBlock(block.data(), bytes.data(), {});
    explicit_bzero(bytes.data(), bytes.size());
    explicit_bzero(codes.data(), codes.size() * sizeof(char32_t));
    return store.add(std::move(block));
}

// Where the needles occur in the writable memory of process `pid`, read through /proc/PID/mem.
// False, with `why` set, when that memory cannot be read (the helper is not dumpable: reading it
// takes CAP_SYS_PTRACE).
bool findCopiesInProcess(pid_t pid, const Needles& needles, std::vector<std::string>& found,
                         std::string& why) {
    const std::string proc = "/proc/" + std::to_string(pid);
    int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) {
        why = "cannot open " + proc + "/mem: " + std::strerror(errno);
        return false;
    }
    std::ifstream maps(proc + "/maps");
    std::vector<char> region;
    bool readAny = false;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w' ||
            line.find("[vvar]") != std::string::npos ||
            line.find("[vsyscall]") != std::string::npos)
            continue;
        std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        region.assign(end - start, 0);
        ssize_t got = pread(mem, region.data(), region.size(), off_t(start));
        if (got <= 0)
            continue;
        readAny = true;
        for (auto [needle, length] : needles) {
            const char* from = region.data();
            std::size_t left = std::size_t(got);
            while (const void* hit = memmem(from, left, needle, length)) {
                found.push_back(std::to_string(length) + "-byte form in " + line + " at " +
                                std::to_string(static_cast<const char*>(hit) - region.data()));
                std::size_t skip = static_cast<const char*>(hit) - from + 1;
                from += skip;
                left -= skip;
            }
        }
        explicit_bzero(region.data(), region.size());
    }
    close(mem);
    if (!readAny)
        why = "no writable region of " + proc + "/mem could be read: " + std::strerror(errno);
    return readAny;
}

// The children of this process.
std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        pid_t candidate = std::atoi(entry->d_name);
        if (candidate <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(candidate) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        char state = 0;
        int parent = 0;
        if (close != std::string::npos &&
            std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == getpid())
            found.push_back(candidate);
    }
    if (proc)
        closedir(proc);
    return found;
}

// An unlock through the helper (started directly, as tests start it, on the emulated disk that
// the preload library serves in it too), then a scan of the helper's memory while it still
// serves. As for the SAT driver, no drive here holds the password the run sends.
struct HelperCase {
    const char* name;
    nlohmann::json disk;
    const char* script;  // after the password is typed and Unlock pressed
    int status;
    const char* reached;
};

void PrintTo(const HelperCase& c, std::ostream* os) {
    *os << c.name;
}

class HelperPasswordMemory : public testing::TestWithParam<HelperCase> {};

// In the child: the run through the helper, then the scan of the helper.
void runAndScanTheHelper(const HelperCase& c, const char* device) {
    setenv("ZANTREL_BUNDLE", ZT_BUILD_DIR "/zantrel-unlock.resources", 1);
    plat::installMachine(plat::parseMachine("{}", "memory-test"));
    NeedleStore store;
    std::vector<char32_t> codes = password();
    std::vector<unsigned char> typed = utf8(codes);
    Needles needles = addForms(store, codes);
    needles.push_back(addSecurityBlock(store));

    plat::helper::HelperChoice choice{plat::helper::HelperMode::Direct, ZT_HELPER_BINARY};
    plat::sat::publishDrives(plat::helper::startHelperService(choice, {device}, nullptr));
    std::vector<pid_t> helpers = childrenOfThisProcess();
    ASSERT_EQ(helpers.size(), 1u) << "the helper is this process's only child";
    {
        std::string script;
        script.reserve(256);  // no reallocation leaves a copy behind
        script += "text 128 \"";
        script.append(typed.begin(), typed.end());
        script += "\"\ncommand \"ok  \"\nalert 1\n";  // confirmed: beyond ASCII
        explicit_bzero(typed.data(), typed.size());
        script += c.script;
        zt::test::ScriptedRun run(script);
        explicit_bzero(script.data(), script.capacity());
        int status = 0;
        try {
            status = ZantrelUnlockMain();
        } catch (const zt::test::RunEnded& ended) {
            status = ended.status;
        }
        EXPECT_EQ(status, c.status);
    }
    std::vector<std::string> copies;
    std::string why;
    bool scanned = findCopiesInProcess(helpers[0], needles, copies, why);
    plat::IoRegistry::shared().reset({}, "");
    if (!scanned)
        GTEST_SKIP() << "the helper's memory cannot be read, so it was not scanned (" << why
                     << "); run this test as root";
    std::string where;
    for (const std::string& copy : copies) where += "\n  " + copy;
    EXPECT_TRUE(copies.empty()) << "copies of the password in the helper:" << where;
}

TEST_P(HelperPasswordMemory, NoCopyIsLeftInTheHelper) {
    const HelperCase& c = GetParam();
    if (const char* device = std::getenv("ZT_MEMORY_SCAN_DEVICE")) {
        runAndScanTheHelper(c, device);
        return;
    }
    zt::test::EmulatedDisks disks({c.disk});
    std::map<std::string, std::string> env = disks.environment();
    env["ZT_MEMORY_SCAN_DEVICE"] = disks.path();
    if (const char* path = std::getenv("PATH"))
        env["PATH"] = path;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    zt::test::ProcessResult child = zt::test::runProgram(
        {self, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()}, env);
    if (child.out.find("[  SKIPPED ] 1 test") != std::string::npos)
        GTEST_SKIP() << child.out;
    EXPECT_EQ(child.exitStatus, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
    nlohmann::json history = disks.state()["history"];
    EXPECT_NE(std::find(history.begin(), history.end(), c.reached), history.end())
        << history.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, HelperPasswordMemory,
    testing::Values(
        HelperCase{"WrongUnlock", {{"password", "other"}}, "alert 1\n", 120, "ata16 f2 51/04"},
        HelperCase{"NoPasswordSet", nlohmann::json::object(), "alert 1\n", 120, "ata16 ec 50/00"}),
    [](const testing::TestParamInfo<HelperCase>& info) { return info.param.name; });

// The same attempt by keyboard in the terminal front-end: the utility runs in a child process
// whose controlling terminal is a pseudo-terminal this test types into; once the run is over
// and the terminal given back, the child scans its own memory and reports what it found.
struct TerminalCase {
    const char* name;
    const char* machine;
    bool ascii;           // an ASCII password: each key a byte, as most passwords are typed
    bool wrong;           // the wrong-password alert comes, is dismissed, then Ctrl-Q quits
    bool pasted = false;  // pasted (bracketed), in two writes that cut a character in half
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalPasswordMemory : public testing::TestWithParam<TerminalCase> {};

// In the child: the run, then the scan; the report goes to the pipe, the status is 0 when no
// copy was found.
[[noreturn]] void attemptInTerminal(const TerminalCase& c, int report) {
    setenv("ZANTREL_BUNDLE", ZT_BUILD_DIR "/zantrel-unlock.resources", 1);
    setenv("TERM", "xterm-256color", 1);
    plat::installMachine(plat::parseMachine(c.machine, "memory-test"));
    NeedleStore store;
    std::vector<char32_t> codes = password(c.ascii);
    Needles needles = addForms(store, codes);
    plat::installClock(plat::makeRealClock());
    plat::installFrontEnd(plat::makeTerminalFrontEnd());
    int status = ZantrelUnlockMain();
    plat::wipeTypedTexts();
    plat::frontEnd().finish(status);
    spillRegisters();
    std::string found = "status " + std::to_string(status) + "\n";
    for (const std::string& copy : findCopies(store, needles)) found += copy + "\n";
    if (write(report, found.data(), found.size()) < 0)
        _exit(3);
    _exit(found.find('\n') + 1 == found.size() ? 0 : 1);
}

// Reads what the child draws until text shows (true) or the child ends or time runs out.
bool waitForScreen(int master, const std::string& text) {
    std::string screen;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        screen.append(buffer, std::size_t(got));
        if (screen.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void type(int master, const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size()));
}

TEST_P(TerminalPasswordMemory, NoCopyIsLeftAfterTheAttempt) {
    const TerminalCase& c = GetParam();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        attemptInTerminal(c, pipeEnds[1]);
    }
    close(pipeEnds[1]);

    EXPECT_TRUE(waitForScreen(master, zt::test::en("MainWindowTitle")));
    std::vector<unsigned char> keys = utf8(password(c.ascii));
    std::string text(keys.begin(), keys.end());
    if (c.pasted) {
        type(master, "\x1b[200~" + text.substr(0, 3));
        usleep(100'000);  // read apart: the decoder keeps the half character meanwhile
        type(master, text.substr(3) + "\x1b[201~");
        EXPECT_TRUE(waitForScreen(master, "•")) << "the paste is in the field";
        type(master, "\r");
    } else {
        type(master, text + "\r");
    }
    if (!c.ascii) {
        // Sent once confirmed (OK is the default button): it has characters beyond ASCII.
        EXPECT_TRUE(waitForScreen(master, "ASCII"));
        type(master, "\r");
    }
    if (c.wrong) {
        EXPECT_TRUE(waitForScreen(master, zt::test::en("PasswordError")));
        type(master, "\r\x11");  // dismiss, then quit from the main window
    }
    // Drain the screen until the child has ended, so that it never blocks on output.
    while (waitForScreen(master, std::string(1, '\0'))) {
    }
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ended = false;
    while (!(ended = waitpid(child, &status, WNOHANG) == child) &&
           std::chrono::steady_clock::now() < until)
        usleep(10000);
    if (!ended) {
        ADD_FAILURE() << "the run did not end";
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(master);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, std::size_t(got));
    close(pipeEnds[0]);
    // A wrong password, then Quit: the last unlock attempt failed (status 3).
    EXPECT_EQ(report.substr(0, report.find('\n')), c.wrong ? "status 3" : "status 0");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "copies of the password:\n"
                                                               << report;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalPasswordMemory,
    testing::Values(
        TerminalCase{"WrongAscii", R"({"bridges":[{"password":"other","security":"locked"}]})",
                     true, true},
        TerminalCase{"WrongAccented", R"({"bridges":[{"password":"other","security":"locked"}]})",
                     false, true},
        TerminalCase{"RightAscii", R"({"bridges":[{"security":"disabled"}]})", true, false},
        TerminalCase{"PastedAccentedInPieces",
                     R"({"bridges":[{"password":"other","security":"locked"}]})", false, true,
                     true}),
    [](const testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

}  // namespace
