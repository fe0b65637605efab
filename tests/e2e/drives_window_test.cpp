// The Drives window, end to end: the real binary on a simulated machine, the Drives… menu item
// worked by a script, judged by the transcript (the window's text for each security state, in
// English and in German) and the bus log (describe drive alone reaches the drives).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/emulated_disk.h"
#include "support/run_utility.h"
#include "support/strings_table.h"

namespace {

using nlohmann::json;
using zt::test::lines;
using zt::test::Outcome;
using zt::test::quoted;
using zt::test::RunSpec;
using Lines = std::vector<std::string>;

// Opens the window, closes it, and quits.
const std::string kOpenCloseQuit = "command \"drvs\"\ncommand \"not!\"\ncommand \"quit\"\n";

Outcome runOn(const json& bridges, const std::string& script, const std::string& language = "en") {
    RunSpec run;
    run.machine = {{"bridges", bridges}, {"language", language}};
    run.script = script;
    return zt::test::runUtility(run);
}

// The transcript of opening the window on text, closing it, and quitting.
Lines openedAndClosed(const std::string& text) {
    return {"text 501 " + quoted(text),
            "window MainWindow hide",
            "window Drives show",
            "window Drives hide",
            "window MainWindow show",
            "focus 128",
            "quit"};
}

// The transcript from the window's text on: what the Drives… item brought.
Lines fromTheWindow(const Outcome& o) {
    Lines all = lines(o.transcript);
    auto first = std::find_if(all.begin(), all.end(), [](const std::string& line) {
        return line.rfind("text 501 ", 0) == 0;
    });
    return Lines(first, all.end());
}

// The start: the main window, after the alert of a drive no password can help when there is
// one.
Lines startUp(bool alert) {
    Lines start = {"menubar", "focus 128", "window MainWindow show"};
    if (alert)
        start.insert(start.end(), {"beep", "alert", "dismiss 1"});
    return start;
}

// The bus log's lines after the opening check that are not opening, closing or releasing: the
// commands sent, whole.
Lines commandsSent(const Outcome& o) {
    Lines sent;
    for (const std::string& line : lines(o.busLog))
        if (line.rfind("cmd ", 0) == 0)
            sent.push_back(line);
    return sent;
}

struct WindowCase {
    const char* name;
    json bridge;                // named bridge7
    std::string text;           // the window's whole text
    std::string sent;           // the one command the bus log shows, its result
    bool alertAtStart = false;  // the drive is one no password can help: told as the window opens
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kHeading =
    "bridge7: ZANTREL SIMULATED DISK, serial bridge7, 1000.2 GB (1000204886016 bytes)\n";
const std::string kNoEstimates = "erase time: no estimate, enhanced: no estimate";
const std::string kDescribed = "cmd bridge7 9 in=- out=80 -> 0x00000000";

class DrivesWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(DrivesWindow, ShowsTheDriveAsItReportsItself) {
    const WindowCase& c = GetParam();
    json bridge = c.bridge;
    bridge["name"] = "bridge7";
    Outcome run =
        runOn(json::array({bridge}), (c.alertAtStart ? "alert 1\n" : "") + kOpenCloseQuit);
    Lines all = lines(run.transcript);
    Lines start = startUp(c.alertAtStart);
    ASSERT_GE(all.size(), start.size()) << run.transcript;
    for (std::size_t i = 0; i < start.size(); ++i)
        EXPECT_EQ(all[i].substr(0, start[i].size()), start[i]) << run.transcript;
    EXPECT_EQ(Lines(all.begin() + long(start.size()), all.end()), openedAndClosed(c.text))
        << run.transcript;
    // Describe drive alone, once: no status query, no security command; nothing changes.
    EXPECT_EQ(commandsSent(run), Lines{c.sent}) << run.busLog;
    EXPECT_EQ(run.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, DrivesWindow,
    testing::Values(
        WindowCase{"NoPassword", json::object(),
                   kHeading + "no password set\nenhanced erase not offered\n" + kNoEstimates,
                   kDescribed},
        WindowCase{"PasswordSetUnlocked",
                   {{"password", "pw"}, {"security", "unlocked"}, {"eraseTime", 12}},
                   kHeading + "password set, unlocked\nsecurity level high; enhanced erase not "
                              "offered\nerase time: about 24 minutes, enhanced: no estimate",
                   kDescribed},
        WindowCase{
            "Locked",
            {{"password", "pw"}, {"security", "locked"}},
            kHeading + "locked\nsecurity level high; enhanced erase not offered\n" + kNoEstimates,
            kDescribed},
        WindowCase{"AttemptsUsedUp",
                   {{"password", "pw"}, {"attemptsLeft", 0}},
                   kHeading +
                       "locked, attempts used up (switch the drive off and on to try again)\n"
                       "security level high; enhanced erase not offered\n" +
                       kNoEstimates,
                   kDescribed,
                   true},
        WindowCase{"Frozen",
                   {{"password", "pw"}, {"security", "frozen"}},
                   kHeading +
                       "password set, unlocked, frozen (no security command until the drive is "
                       "switched off and on, or reconnected)\nsecurity level high; enhanced "
                       "erase not offered\n" +
                       kNoEstimates,
                   kDescribed,
                   true},
        WindowCase{"MaximumLevel",
                   {{"password", "pw"}, {"security", "locked"}, {"level", "maximum"}},
                   kHeading + "locked\nsecurity level maximum; enhanced erase not offered\n" +
                       kNoEstimates,
                   kDescribed},
        WindowCase{"EnhancedOfferedWithBothEstimates",
                   {{"enhancedErase", true},
                    {"eraseTime", 255},
                    {"enhancedEraseTime", 300},
                    {"capacityBytes", 500107862016}},
                   "bridge7: ZANTREL SIMULATED DISK, serial bridge7, 500.1 GB (500107862016 "
                   "bytes)\nno password set\nenhanced erase offered\nerase time: more than 508 "
                   "minutes, enhanced: about 600 minutes",
                   kDescribed},
        // Describe drive refused: the drive is named, and its state is not made up.
        WindowCase{"NotReadable",
                   {{"fail", {{"9", "0xe00002ed"}}}},
                   "bridge7: could not be read",
                   "cmd bridge7 9 in=- out=80 -> 0xe00002ed"},
        // A bridge whose IDENTIFY fails (its test forced to fail) cannot describe the drive
        // either, as the drive list cannot.
        WindowCase{"TestFails",
                   {{"fail", {{"0", "0xe00002c0"}}}},
                   "bridge7: could not be read",
                   "cmd bridge7 9 in=- out=80 -> 0xe00002c0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Several drives: one block each, in the order they are found, a blank line between them; one
// that cannot be read does not keep the others from being shown.
TEST(DrivesWindowText, OneBlockPerDrive) {
    json bridges = json::array({{{"name", "left"}, {"fail", {{"9", "0xe00002ed"}}}},
                                {{"name", "right"},
                                 {"password", "pw"},
                                 {"security", "unlocked"},
                                 {"level", "maximum"},
                                 {"enhancedErase", true},
                                 {"eraseTime", 10},
                                 {"enhancedEraseTime", 0}}});
    Outcome run = runOn(bridges, kOpenCloseQuit);
    EXPECT_EQ(fromTheWindow(run),
              openedAndClosed("left: could not be read\n\nright: ZANTREL SIMULATED DISK, serial "
                              "right, 1000.2 GB (1000204886016 bytes)\npassword set, "
                              "unlocked\nsecurity level maximum; enhanced erase offered\nerase "
                              "time: about 20 minutes, enhanced: no estimate"))
        << run.transcript;
    EXPECT_EQ(commandsSent(run), (Lines{"cmd left 9 in=- out=80 -> 0xe00002ed",
                                        "cmd right 9 in=- out=80 -> 0x00000000"}));
}

// No drive at all: the window says so.
TEST(DrivesWindowText, NoDrive) {
    Outcome run = runOn(json::array(), kOpenCloseQuit);
    EXPECT_EQ(fromTheWindow(run), openedAndClosed("No drive was found.")) << run.transcript;
    EXPECT_EQ(run.exitStatus, 0);
}

// Opened again, the window shows the drive as it is now, not as it was: a wrong password in
// between spends the drive's last attempt.
TEST(DrivesWindowText, ReadsTheDrivesAfreshEachTime) {
    json bridges = json::array(
        {{{"name", "bridge7"}, {"password", "pw"}, {"security", "locked"}, {"attemptsLeft", 1}}});
    Outcome run = runOn(bridges,
                        "command \"drvs\"\ncommand \"not!\"\ntext 128 \"wrong\"\ncommand \"ok  "
                        "\"\nalert 1\ncommand \"drvs\"\ncommand \"not!\"\ncommand \"quit\"\n");
    Lines texts;
    for (const std::string& line : lines(run.transcript))
        if (line.rfind("text 501 ", 0) == 0)
            texts.push_back(line);
    ASSERT_EQ(texts.size(), 2u) << run.transcript;
    EXPECT_THAT(texts[0], testing::HasSubstr("\\nlocked\\nsecurity level high"));
    EXPECT_THAT(texts[1], testing::HasSubstr(
                              "\\nlocked, attempts used up (switch the drive off and on to try "
                              "again)\\nsecurity level high"));
}

// In German: the same facts in the German table's words.
TEST(DrivesWindowText, InGerman) {
    json bridges = json::array({{{"name", "bridge7"},
                                 {"password", "pw"},
                                 {"attemptsLeft", 0},
                                 {"eraseTime", 12},
                                 {"capacityBytes", 500107862016}}});
    Outcome run = runOn(bridges, "alert 1\n" + kOpenCloseQuit, "de");
    EXPECT_EQ(
        fromTheWindow(run),
        openedAndClosed(
            "bridge7: ZANTREL SIMULATED DISK, Seriennummer bridge7, 500,1 GB "
            "(500107862016 Byte)\ngesperrt, keine Entsperrversuche mehr (schalten Sie das "
            "Laufwerk aus und wieder ein, um es erneut zu versuchen)\nhohe "
            "Sicherheitsstufe; erweitertes Löschen nicht angeboten\nLöschdauer: etwa 24 Minuten, "
            "erweitert: keine Schätzung"))
        << run.transcript;
}

// The SAT driver on an emulated disk, in this process and through the helper: the same window,
// from IDENTIFY DEVICE alone; the drive is left as it was.
TEST(DrivesWindowOnADisk, SameInProcessAndThroughTheHelper) {
    for (const std::string& helper : {std::string("in-process"), std::string(ZT_HELPER_BINARY)}) {
        SCOPED_TRACE(helper);
        zt::test::EmulatedDisks disks({{{"password", "secret"},
                                        {"security", "unlocked"},
                                        {"level", "maximum"},
                                        {"enhancedErase", true},
                                        {"eraseTimeWord", 255},
                                        {"enhancedEraseTimeWord", 0x802c},
                                        {"sectors", 976773168}}});
        RunSpec request;
        request.useMachine = false;
        request.environment = disks.environment();
        request.environment["ZANTREL_HELPER"] = helper;
        request.arguments = {"--device", disks.path()};
        request.script = kOpenCloseQuit;
        Outcome run = zt::test::runUtility(request);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const std::string name = "ZANTREL EMULATED DISK ZT0000000001 (" + disks.path() + ")";
        EXPECT_EQ(
            fromTheWindow(run),
            openedAndClosed(name + ": ZANTREL EMULATED DISK, serial ZT0000000001, 500.1 GB "
                                   "(500107862016 bytes)\npassword set, unlocked\nsecurity level "
                                   "maximum; enhanced erase offered\nerase time: more than 508 "
                                   "minutes, enhanced: about 88 minutes"))
            << run.transcript << run.err;
        // IDENTIFY DEVICE (0xec) is all that reached the drive.
        const json state = disks.state();
        for (const auto& step : state["history"]) {
            std::string text = step.get<std::string>();
            if (text.rfind("ata", 0) == 0) {
                EXPECT_THAT(text, testing::MatchesRegex("ata1[26] ec .*")) << text;
            }
        }
        EXPECT_EQ(state["security"], "unlocked");
        EXPECT_EQ(state["attemptsLeft"], 5);
    }
}

}  // namespace
