// The line per drive on standard error once the utility has ended: what was done to the drive
// and where it was mounted, in the bundle's language, after everything else the run wrote;
// standard output keeps its bytes. The real binary, headless, on the simulated bridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_utility.h"

namespace {

using nlohmann::json;
using zt::test::Outcome;
using zt::test::RunSpec;

const std::string kUnlock = "text 128 \"secret\"\ncommand \"ok  \"\n";
const std::string kUnlockRemovingThePassword =
    "text 128 \"secret\"\nvalue 129 1\ncommand \"ok  \"\n";
const std::string kErase = "command \"fgot\"\nalert 1\nwait 5\nalert 1\n";

json drive(const std::string& name, json fail = json::object()) {
    return {{"name", name},   {"password", "secret"}, {"security", "locked"},
            {"eraseTime", 1}, {"eraseSeconds", 2},    {"fail", std::move(fail)}};
}

struct LineCase {
    const char* name;
    std::string language;
    json bridges;
    std::string script;
    int status;
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error, all of it
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class OutcomeLine : public testing::TestWithParam<LineCase> {};

TEST_P(OutcomeLine, EndsStandardErrorWithOneLinePerDriveDone) {
    const LineCase& c = GetParam();
    RunSpec run;
    run.machine = {{"language", c.language}, {"bridges", c.bridges}};
    run.script = c.script;
    Outcome o = zt::test::runUtility(run);
    EXPECT_EQ(o.exitStatus, c.status) << o.transcript;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
}

const json kNotMounted = {{"2", "0xe3ff8005"}};
const json kWrongPassword = {{"1", "0xe00002e2"}};

INSTANTIATE_TEST_SUITE_P(
    Table, OutcomeLine,
    testing::Values(
        LineCase{"Unlocked",
                 "en",
                 {drive("SE0001")},
                 kUnlock,
                 0,
                 "",
                 "ZANTREL SIMULATED DISK (SE0001) unlocked; mounted\n"},
        LineCase{"UnlockedAndThePasswordRemoved",
                 "en",
                 {drive("SE0001")},
                 kUnlockRemovingThePassword,
                 0,
                 "",
                 "ZANTREL SIMULATED DISK (SE0001) unlocked and its password removed; mounted\n"},
        LineCase{"Erased",
                 "en",
                 {drive("SE0001")},
                 kErase,
                 0,
                 "status.secureEraseTime 1\n",
                 "ZANTREL SIMULATED DISK (SE0001) erased; mounted\n"},
        LineCase{"ErasedButNotMounted",
                 "en",
                 {drive("SE0001", kNotMounted)},
                 kErase,
                 8,
                 "status.secureEraseTime 1\nError ZTCmdMountDrive failed!",
                 "ZANTREL SIMULATED DISK (SE0001) erased; not mounted\n"},
        // The mount's refusal keeps the window; the person then quits.
        LineCase{"UnlockedButNotMounted",
                 "en",
                 {drive("SE0001", kNotMounted)},
                 kUnlock + "alert 1\ncommand \"quit\"\n",
                 3,
                 "Error ZTCmdMountDrive failed!",
                 "ZANTREL SIMULATED DISK (SE0001) unlocked; not mounted\n"},
        // The password's removal refused after the unlock: the drive is still unlocked, and
        // nothing mounts it.
        LineCase{"UnlockedButThePasswordKept",
                 "en",
                 {drive("SE0001", {{"6", "0xe00002e2"}})},
                 kUnlockRemovingThePassword + "alert 1\ncommand \"quit\"\n",
                 3,
                 "Error ZTCmdDisableSecurityPassword failed!",
                 "ZANTREL SIMULATED DISK (SE0001) unlocked; not mounted\n"},
        LineCase{"German",
                 "de",
                 {drive("SE0001")},
                 kUnlockRemovingThePassword,
                 0,
                 "",
                 "ZANTREL SIMULATED DISK (SE0001) entsperrt und sein Kennwort entfernt; "
                 "eingehängt\n"},
        LineCase{"GermanNotMounted",
                 "de",
                 {drive("SE0001", kNotMounted)},
                 kUnlock + "alert 1\ncommand \"quit\"\n",
                 3,
                 "Error ZTCmdMountDrive failed!",
                 "ZANTREL SIMULATED DISK (SE0001) entsperrt; nicht eingehängt\n"},
        // Each drive in the order it was done; one whose unlock was refused has no line.
        LineCase{"OnlyTheDrivesDone",
                 "en",
                 {drive("SE0001"), drive("SE0002", kWrongPassword), drive("SE0003")},
                 kUnlock + "alert 1\ncommand \"quit\"\n",
                 3,
                 "Error ZTCmdUnlock failed!",
                 "ZANTREL SIMULATED DISK (SE0001) unlocked; mounted\n"
                 "ZANTREL SIMULATED DISK (SE0003) unlocked; mounted\n"},
        LineCase{"NothingDone",
                 "en",
                 {drive("SE0001", kWrongPassword)},
                 kUnlock + "alert 1\ncommand \"quit\"\n",
                 3,
                 "Error ZTCmdUnlock failed!",
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
