// The alert a bridge driver's code leads to, end to end: the real binary headless on a simulated
// drive whose bridge is forced to answer one step with the code, in English and German. The
// unlock, the erase worker and the status query before the erase warning each choose their
// alert by the code; a code without an alert of its own keeps the flow's usual one.
#include <IOKit.h>
#include <bridge_errors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/run_utility.h"
#include "support/strings_table.h"

namespace {

using nlohmann::json;
using zt::test::alertLine;
using zt::test::lines;
using zt::test::Outcome;
using zt::test::RunSpec;
using Lines = std::vector<std::string>;

const Lines kStartUp = {"menubar", "focus 128", "window MainWindow show"};

// An alert by its strings-table keys; no keys: the erase warning (the query's failure did not
// stop the erase).
struct AlertKeys {
    const char* title;
    const char* message;
};

const AlertKeys kWarning = {nullptr, nullptr};
const AlertKeys kWrongPassword = {"PasswordError", "PasswordErrorDesc"};
const AlertKeys kNoDevice = {"NoDeviceError", "NoDeviceErrorDesc"};
const AlertKeys kEraseFailed = {"SecureEraseFailed", "SecureEraseFailedInfo"};

struct CodeCase {
    const char* name;
    kern_return_t code;
    const char* unlockSelector;  // the unlock step forced to fail
    AlertKeys unlock;            // after the failed unlock
    AlertKeys erase;             // when the erase worker fails
    AlertKeys statusQuery;       // when the status query before the warning fails
};

const AlertKeys kExhausted = {"AttemptsExhaustedError", "AttemptsExhaustedErrorDesc"};
const AlertKeys kFrozen = {"SecurityFrozenError", "SecurityFrozenErrorDesc"};
const AlertKeys kNoPassThrough = {"NoPassThroughError", "NoPassThroughErrorDesc"};
const AlertKeys kNotPrivileged = {"NotPrivilegedError", "NotPrivilegedErrorDesc"};
const AlertKeys kMasterPassword = {"MasterPasswordError", "MasterPasswordErrorDesc"};
const AlertKeys kBusy = {"DriveBusyError", "DriveBusyErrorDesc"};
const AlertKeys kNotMounted = {"NotMountedError", "NotMountedErrorDesc"};
const AlertKeys kHelperNotStarted = {"HelperNotStartedError", "HelperNotStartedErrorDesc"};
const AlertKeys kNoPasswordSet = {"NoPasswordSetError", "NoPasswordSetErrorDesc"};
const AlertKeys kNotConnected = {"NotConnectedError", "NotConnectedErrorDesc"};
const AlertKeys kMasterPasswordRefused = {"MasterPasswordRefused", "MasterPasswordRefusedDesc"};

const CodeCase kCodes[] = {
    {"AttemptsExhausted", kZTReturnAttemptsExhausted, "1", kExhausted, kExhausted, kExhausted},
    {"SecurityFrozen", kZTReturnSecurityFrozen, "1", kFrozen, kFrozen, kFrozen},
    {"NoPassThrough", kZTReturnNoPassThrough, "1", kNoPassThrough, kNoPassThrough, kNoPassThrough},
    {"NotPrivileged", kIOReturnNotPrivileged, "1", kNotPrivileged, kNotPrivileged, kNotPrivileged},
    {"NeedsMasterPassword", kZTReturnNeedsMasterPassword, "1", kMasterPassword, kMasterPassword,
     kMasterPassword},
    {"Busy", kIOReturnBusy, "1", kBusy, kBusy, kBusy},
    {"NotMounted", kZTReturnNotMounted, "2", kNotMounted, kNotMounted, kNotMounted},
    {"HelperNotStarted", kZTReturnHelperNotStarted, "1", kHelperNotStarted, kHelperNotStarted,
     kHelperNotStarted},
    {"NoPasswordSet", kZTReturnNoPasswordSet, "1", kNoPasswordSet, kNoPasswordSet, kNoPasswordSet},
    {"NotConnected", kIOReturnNotResponding, "1", kNotConnected, kNotConnected, kNotConnected},
    // A refusal is the wrong password's in the unlock and the master password's in the erase
    // (the only password it sends); the status query goes on to the warning.
    {"WrongPassword", kIOReturnNotPermitted, "1", kWrongPassword, kMasterPasswordRefused, kWarning},
    // The codes without an alert of their own keep each flow's usual one.
    {"NoDevice", kIOReturnNoDevice, "1", kNoDevice, kEraseFailed, kNoDevice},
    {"Unknown", kIOReturnIOError, "1", kWrongPassword, kEraseFailed, kWarning},
    {"UnknownOfTheDriversOwn", kern_return_t(0xE3FF80FF), "1", kWrongPassword, kEraseFailed,
     kWarning},
};

struct Param {
    CodeCase code;
    std::string language;
};

void PrintTo(const Param& p, std::ostream* os) {
    *os << p.code.name << "_" << p.language;
}

std::string hex(kern_return_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(code));
    return text;
}

std::string text(const std::string& language, const char* key, const std::string& param0 = "") {
    return language == "de" ? zt::test::de(key, param0) : zt::test::en(key, param0);
}

std::string alertFor(const std::string& language, const AlertKeys& keys) {
    return alertLine(text(language, keys.title), text(language, keys.message));
}

// The warning as shown when the estimate could not be read: no minutes, no time sentence, and
// the one drive it erases.
std::string warningWithoutEstimate(const std::string& language) {
    std::string names = language == "de" ? zt::test::de("EraseDriveNames", "", "bridge0")
                                         : zt::test::en("EraseDriveNames", "", "bridge0");
    return alertLine(text(language, "WarnString"), text(language, "ExplanationString") + names);
}

// One locked drive (password "secret", a two-minute estimate, a one-second erase) whose
// bridge answers selector with code.
Outcome run(const Param& p, const std::string& selector, const std::string& script) {
    json drive = {{"password", "secret"},
                  {"security", "locked"},
                  {"eraseTime", 1},
                  {"eraseSeconds", 1},
                  {"fail", {{selector, hex(p.code.code)}}}};
    RunSpec spec;
    spec.machine = {{"language", p.language}, {"bridges", {drive}}};
    spec.script = script;
    return zt::test::runUtility(spec);
}

// The bus log's answer to the first command with selector, e.g. "0xe3ff8001".
std::string answerTo(const Outcome& o, const std::string& selector) {
    for (const std::string& line : lines(o.busLog))
        if (line.rfind("cmd bridge0 " + selector + " ", 0) == 0)
            return line.substr(line.rfind(' ') + 1);
    return "no command " + selector;
}

bool sent(const Outcome& o, const std::string& selector) {
    return answerTo(o, selector).rfind("no command", 0) != 0;
}

class DriveErrorAlert : public testing::TestWithParam<Param> {};

TEST_P(DriveErrorAlert, UnlockBeepsAndShowsTheCodesAlertThenKeepsTheWindow) {
    const Param& p = GetParam();
    const std::string selector = p.code.unlockSelector;
    Outcome o = run(p, selector, "text 128 \"secret\"\ncommand \"ok  \"\nalert 1\n");
    EXPECT_EQ(answerTo(o, selector), hex(p.code.code));
    Lines expected = kStartUp;
    for (const std::string& line : {std::string("beep"), alertFor(p.language, p.code.unlock),
                                    std::string("dismiss 1"), std::string("end-of-script")})
        expected.push_back(line);
    EXPECT_EQ(lines(o.transcript), expected);
    EXPECT_EQ(o.out,
              selector == "1" ? "Error ZTCmdUnlock failed!" : "Error ZTCmdMountDrive failed!");
    EXPECT_EQ(o.exitStatus, 120);
}

TEST_P(DriveErrorAlert, FailedEraseShowsTheCodesAlertThenStillMountsAndQuits) {
    const Param& p = GetParam();
    for (const std::string selector : {"7", "8"}) {
        SCOPED_TRACE("selector " + selector);
        Outcome o = run(p, selector, "command \"fgot\"\nalert 1\nwait 3\nalert 1\n");
        EXPECT_EQ(answerTo(o, selector), hex(p.code.code));
        Lines all = lines(o.transcript);
        ASSERT_GE(all.size(), 4u);
        EXPECT_EQ(Lines(all.end() - 4, all.end()),
                  (Lines{"window SecureErase hide", alertFor(p.language, p.code.erase), "dismiss 1",
                         "quit"}));
        EXPECT_EQ(o.out, "status.secureEraseTime 1\n" +
                             std::string(selector == "7" ? "Error ZTCmdPrepareSecureErase failed!"
                                                         : "Error ZTCmdSecureEraseUnit failed!") +
                             "Error ZTCmdMountDrive failed!");
        EXPECT_TRUE(sent(o, "2"));  // the remount is still tried
        EXPECT_EQ(o.exitStatus, 4);
    }
}

// The status query before the warning: a code with an alert of its own (and no drive at all)
// shows that alert instead and starts nothing, so the main window still unlocks the drive (whose
// status query fails there too, which changes nothing for the unlock); a driver that needs the
// master password asks for it in its window instead. Any other code still warns, without an
// estimate, and the erase goes ahead.
TEST_P(DriveErrorAlert, FailedStatusQueryBeforeTheWarning) {
    const Param& p = GetParam();
    if (p.code.code == kZTReturnNeedsMasterPassword) {
        Outcome o = run(p, "4",
                        "command \"fgot\"\ncommand \"not!\"\ntext 128 \"secret\"\ncommand "
                        "\"ok  \"\n");
        EXPECT_EQ(answerTo(o, "4"), hex(p.code.code));
        Lines expected = kStartUp;
        for (const char* line :
             {"window MainWindow hide", "window MasterPassword show", "focus 301",
              "window MasterPassword hide", "window MainWindow show", "focus 128", "quit"})
            expected.push_back(line);
        EXPECT_EQ(lines(o.transcript), expected);
        EXPECT_FALSE(sent(o, "7"));
        EXPECT_EQ(o.exitStatus, 0);
    } else if (p.code.statusQuery.title) {
        // The states no password can change are told once already as the window opens.
        const bool toldAtOnce = p.code.code == kZTReturnAttemptsExhausted ||
                                p.code.code == kZTReturnSecurityFrozen ||
                                p.code.code == kZTReturnNoPassThrough;
        Outcome o = run(p, "4",
                        std::string(toldAtOnce ? "alert 1\n" : "") +
                            "command \"fgot\"\nalert 1\ntext 128 \"secret\"\ncommand \"ok  \"\n");
        EXPECT_EQ(answerTo(o, "4"), hex(p.code.code));
        Lines expected = kStartUp;
        if (toldAtOnce)
            for (const std::string& line :
                 {std::string("beep"), alertFor(p.language, p.code.statusQuery),
                  std::string("dismiss 1")})
                expected.push_back(line);
        for (const std::string& line : {alertFor(p.language, p.code.statusQuery),
                                        std::string("dismiss 1"), std::string("quit")})
            expected.push_back(line);
        EXPECT_EQ(lines(o.transcript), expected);
        EXPECT_EQ(o.out,
                  "Error ZTCmdTest failed!status.secureEraseTime 0\nError ZTCmdTest failed!");
        EXPECT_FALSE(sent(o, "7"));
        EXPECT_FALSE(sent(o, "8"));
        EXPECT_EQ(o.exitStatus, 0);
    } else {
        Outcome o = run(p, "4", "command \"fgot\"\nalert 1\nwait 3\nalert 1\n");
        EXPECT_EQ(answerTo(o, "4"), hex(p.code.code));
        Lines shown = lines(o.transcript);
        ASSERT_GE(shown.size(), 9u);
        EXPECT_EQ(Lines(shown.begin() + 3, shown.begin() + 5),
                  (Lines{warningWithoutEstimate(p.language), "dismiss 1"}));
        EXPECT_EQ(Lines(shown.end() - 4, shown.end()),
                  (Lines{"window SecureErase hide",
                         alertLine(text(p.language, "SecureEraseComplete"),
                                   text(p.language, "SecureEraseInfo")),
                         "dismiss 1", "quit"}));
        EXPECT_EQ(answerTo(o, "8"), "0x00000000");
        EXPECT_EQ(o.exitStatus, 0);
    }
}

std::vector<Param> allParams() {
    std::vector<Param> params;
    for (const char* language : {"en", "de"})
        for (const CodeCase& code : kCodes) params.push_back({code, language});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Table, DriveErrorAlert, testing::ValuesIn(allParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return std::string(info.param.code.name) + "_" + info.param.language;
                         });

// No two alerts in the table share a title or a message, in either language: a text copied
// from another key would give the wrong remedy, and the tables above could not tell them apart.
TEST(DriveErrorAlertTexts, NoTwoAlertsShareATitleOrAMessage) {
    std::vector<AlertKeys> alerts;
    for (const CodeCase& code : kCodes)
        for (const AlertKeys& keys : {code.unlock, code.erase})
            if (std::none_of(alerts.begin(), alerts.end(), [&](const AlertKeys& known) {
                    return std::string(known.title) == keys.title;
                }))
                alerts.push_back(keys);
    for (const char* language : {"en", "de"})
        for (std::size_t i = 0; i < alerts.size(); ++i)
            for (std::size_t j = i + 1; j < alerts.size(); ++j) {
                EXPECT_NE(text(language, alerts[i].title), text(language, alerts[j].title))
                    << language << " " << alerts[i].title << " " << alerts[j].title;
                EXPECT_NE(text(language, alerts[i].message), text(language, alerts[j].message))
                    << language << " " << alerts[i].message << " " << alerts[j].message;
            }
}

}  // namespace
