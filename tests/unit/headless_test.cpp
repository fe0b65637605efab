// The headless front-end: the script's grammar, the transcript's lines and quoting, waits in
// virtual time, and how a run ends.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "headless/headless_front_end.h"
#include "headless/script.h"
#include "headless/transcript.h"
#include "scripted_run.h"

namespace {

using plat::UserInput;
using plat::headless::HeadlessFrontEnd;
using plat::headless::ScriptAction;
using plat::headless::Transcript;
using zt::test::RunEnded;
using zt::test::ScriptedRun;
using Lines = std::vector<std::string>;
using Kind = ScriptAction::Kind;

// ---- The script ------------------------------------------------------------------------------

struct GoodLine {
    // Each row gives a script line and every field the parser should fill. Fields an action does
    // not use must stay zero or empty, so a row also checks that nothing else was set.
    const char* line;
    Kind kind;
    SInt32 controlId;
    std::string text;
    SInt32 value;
    FourCharCode command;
    SInt16 item;
    // Seconds times 1e9: "wait 0.25" gives 250,000,000 and "wait .5" gives 500,000,000.
    std::uint64_t waitNanos;
};

class GoodLines : public testing::TestWithParam<GoodLine> {};

TEST_P(GoodLines, Parse) {
    const GoodLine& c = GetParam();
    ScriptAction action;
    // parseScriptLine gives true for a malformed line as well (see BadLines), so the result says
    // an action was produced, not that it is valid. The 7 is only the line number stored on the
    // action.
    ASSERT_TRUE(plat::headless::parseScriptLine(c.line, 7, action));
    // On failure this prints the parser's problem text, which names the reason if it produced
    // Malformed instead.
    EXPECT_EQ(action.kind, c.kind) << action.problem;
    EXPECT_EQ(action.line, 7);
    EXPECT_EQ(action.controlId, c.controlId);
    EXPECT_EQ(action.text.view(), c.text);
    EXPECT_EQ(action.value, c.value);
    EXPECT_EQ(action.command, c.command);
    EXPECT_EQ(action.item, c.item);
    EXPECT_EQ(action.waitNanos, c.waitNanos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoodLines,
    testing::Values(
        GoodLine{"text 128 \"secret\"", Kind::Text, 128, "secret", 0, 0, 0, 0},
        GoodLine{"  text\t128   \"\"  ", Kind::Text, 128, "", 0, 0, 0, 0},
        GoodLine{R"(text 5 "a \"q\" \\ b\nc")", Kind::Text, 5, "a \"q\" \\ b\nc", 0, 0, 0, 0},
        GoodLine{"text 128 \"Gr\xC3\xBC\xC3\x9F"
                 "e \xE2\x82\xAC # x\"",
                 Kind::Text, 128,
                 "Gr\xC3\xBC\xC3\x9F"
                 "e \xE2\x82\xAC # x",
                 0, 0, 0, 0},
        GoodLine{"value 129 2", Kind::Value, 129, "", 2, 0, 0, 0},
        GoodLine{"value -3 -2147483648", Kind::Value, -3, "", INT32_MIN, 0, 0, 0},
        GoodLine{"command \"ok  \"", Kind::Command, 0, "", 0, FOUR_CHAR_CODE("ok  "), 0, 0},
        GoodLine{"command \"a\\\"\\\\b\"", Kind::Command, 0, "", 0, FOUR_CHAR_CODE("a\"\\b"), 0, 0},
        GoodLine{"alert 2", Kind::Alert, 0, "", 0, 0, 2, 0},
        GoodLine{"activate", Kind::Activate, 0, "", 0, 0, 0, 0},
        GoodLine{"deactivate ", Kind::Deactivate, 0, "", 0, 0, 0, 0},
        GoodLine{"wait 5", Kind::Wait, 0, "", 0, 0, 0, 5'000'000'000ull},
        GoodLine{"wait 0.25", Kind::Wait, 0, "", 0, 0, 0, 250'000'000ull},
        GoodLine{"wait .5", Kind::Wait, 0, "", 0, 0, 0, 500'000'000ull},
        GoodLine{"wait 0", Kind::Wait, 0, "", 0, 0, 0, 0}));

struct BadLine {
    const char* line;
    const char* problem;
};

class BadLines : public testing::TestWithParam<BadLine> {};

// A problem names what is wrong but never echoes the quoted text, and the text field is left
// empty.
TEST_P(BadLines, SayWhatIsWrongWithoutRepeatingTheText) {
    const BadLine& c = GetParam();
    ScriptAction action;
    ASSERT_TRUE(plat::headless::parseScriptLine(c.line, 3, action));
    EXPECT_EQ(action.kind, Kind::Malformed);
    EXPECT_EQ(action.problem, c.problem);
    EXPECT_TRUE(action.text.empty());
    EXPECT_EQ(action.problem.find("hunter"), std::string::npos);
}

// Action names are case-sensitive ("Text" is unknown). A control number too large for its type
// counts as no number. \t is not an escape the parser accepts. A command code must be four
// characters after unescaping, so "ab\ncd" with its five fails. Exponents and repeated dots are
// refused as seconds, while a well-formed but huge count is out of range.
INSTANTIATE_TEST_SUITE_P(
    Table, BadLines,
    testing::Values(
        BadLine{"type 128 \"hunter2\"", "unknown action"}, BadLine{"\"hunter2\"", "unknown action"},
        BadLine{"Text 128 \"x\"", "unknown action"},
        BadLine{"text \"hunter2\"", "expected a control number"},
        BadLine{"text 12a \"x\"", "expected a control number"},
        BadLine{"text 99999999999 \"x\"", "expected a control number"},
        BadLine{"text 128 hunter2", "expected a quoted text"},
        BadLine{"text 128", "expected a quoted text"},
        BadLine{"text 128 \"hunter2", "unterminated text"},
        BadLine{"text 128 \"hunter2\\\"", "unterminated text"},
        BadLine{"text 128 \"hun\\tter2\"", "unknown escape in a text"},
        BadLine{"text 128 \"hunter\xC3\"", "text is not valid UTF-8"},
        BadLine{"text 128 \"hunter\xED\xA0\x80\"", "text is not valid UTF-8"},
        BadLine{"text 128 \"hunter2\" x", "unexpected text after the action"},
        BadLine{"value 129", "expected a value"}, BadLine{"value 129 1.5", "expected a value"},
        BadLine{"command \"ok\"", "command code must be exactly four characters"},
        BadLine{"command \"quit!\"", "command code must be exactly four characters"},
        BadLine{"command \"\xC3\xA9t\xC3\xA9\"", "command code must be exactly four characters"},
        BadLine{"command \"ab\\ncd\"", "command code must be exactly four characters"},
        BadLine{"command quit", "expected a quoted text"},
        BadLine{"alert", "expected a button number"},
        BadLine{"alert -1", "expected a button number"},
        BadLine{"alert 1 2", "unexpected text after the action"},
        BadLine{"activate now", "unexpected text after the action"},
        BadLine{"wait", "expected seconds"}, BadLine{"wait -1", "expected seconds"},
        BadLine{"wait 1e3", "expected seconds"}, BadLine{"wait 1.2.3", "expected seconds"},
        BadLine{"wait .", "expected seconds"},
        BadLine{"wait 10000000000", "seconds out of range"}));

TEST(Script, SkipsBlankAndCommentLinesAndKeepsLineNumbers) {
    std::vector<ScriptAction> actions = plat::headless::parseScript(
        "# start\n\nactivate\r\n   \n  # indented comment\nbogus\nwait 1");
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].kind, Kind::Activate);
    EXPECT_EQ(actions[0].line, 3);
    EXPECT_EQ(actions[1].kind, Kind::Malformed);
    EXPECT_EQ(actions[1].line, 6);
    EXPECT_EQ(actions[2].kind, Kind::Wait);
    EXPECT_EQ(actions[2].line, 7);
    // An empty script yields no actions at all, not a malformed one.
    EXPECT_TRUE(plat::headless::parseScript("").empty());
}

// ---- The transcript --------------------------------------------------------------------------

TEST(Transcript, QuotesAsTheScriptDoes) {
    // Only quote, backslash and newline are escaped. A tab and non-ASCII bytes pass through raw,
    // so quoting never emits an escape such as \t that the script parser refuses.
    const std::pair<std::string, std::string> table[] = {
        {"", R"("")"},
        {"About 9 minutes", R"("About 9 minutes")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"two\nlines", R"("two\nlines")"},
        {"tab\tand \xE2\x82\xAC", "\"tab\tand \xE2\x82\xAC\""},
    };
    for (const auto& [text, quoted] : table) EXPECT_EQ(Transcript::quote(text), quoted);
}

// A front-end on a transcript file, for the cases that call it directly.
class Direct : public testing::Test {
  protected:
    // The front end is looked up after the ScriptedRun is built, and run().transcript() then holds
    // what that front end wrote.
    void start(const std::string& script) {
        run_ = std::make_unique<ScriptedRun>(script);
        frontEnd_ = &plat::frontEnd();
    }
    ScriptedRun& run() { return *run_; }
    plat::FrontEnd& frontEnd() { return *frontEnd_; }

    // Held by pointer so each test picks its own script in start() rather than in the fixture's
    // constructor.
    std::unique_ptr<ScriptedRun> run_;
    plat::FrontEnd* frontEnd_ = nullptr;
};

TEST_F(Direct, WritesOneLinePerThingShown) {
    start("");
    plat::Window window;
    window.name = "SecureErase";
    plat::Control text, bar, password;
    text.id = 201;
    text.text.assign("About \"9\" minutes\nleft");
    bar.id = 202;
    bar.kind = plat::ControlKind::ProgressBar;
    bar.maximum = 32760;
    bar.value = 17;
    password.id = 128;
    password.kind = plat::ControlKind::PasswordText;
    password.text.assign("hunter2");
    plat::Alert alert;
    alert.title = "Done";
    alert.message = "The drive \\ is \"erased\".";

    // An empty menu bar is written as the bare word "menubar".
    frontEnd().menuBarSet(plat::MenuBar{});
    frontEnd().windowShown(window);
    // Focus is written by control id alone.
    frontEnd().focusMoved(password);
    frontEnd().controlTextSet(password);  // never shown
    // The quote and newline in this text come out escaped as Transcript::quote escapes them.
    frontEnd().controlTextSet(text);
    frontEnd().controlMaximumSet(bar);
    frontEnd().controlValueSet(bar);
    frontEnd().controlDrawn(text);  // nothing new to see
    frontEnd().beep();
    frontEnd().windowHidden(window);
    // The alert's title and message are each quoted, so the backslash and quotes in the message
    // appear escaped.
    frontEnd().alertShown(alert);
    frontEnd().alertDismissed(alert, 1);
    frontEnd().notificationPosted("Bring me to the front");
    // An empty notification is still written, as notify "".
    frontEnd().notificationPosted("");
    frontEnd().notificationRemoved();
    frontEnd().quitRequested();
    // Sixteen calls give fourteen lines, because the password's text and the redraw write nothing.
    EXPECT_EQ(run().transcript(),
              (Lines{"menubar", "window SecureErase show", "focus 128",
                     "text 201 \"About \\\"9\\\" minutes\\nleft\"", "maximum 202 32760",
                     "value 202 17", "beep", "window SecureErase hide",
                     "alert \"Done\" \"The drive \\\\ is \\\"erased\\\".\"", "dismiss 1",
                     "notify \"Bring me to the front\"", "notify \"\"", "unnotify", "quit"}));
}

// Expected times use the same conversion as the front end, so comparisons are exact.
std::uint64_t seconds(double s) {
    return plat::secondsToNanos(s);
}

// "wait 3" ends at 3 s and "wait 1.5" at 4.5 s. Time stops at a deadline inside a wait and returns
// Timeout, and a deadline exactly at the wait's end still gives Timeout. Only the next call moves
// on to the following action, without advancing time.
TEST_F(Direct, WaitsLetTimeReachEachDeadlineThenGoOn) {
    start("wait 3\nactivate\nwait 1.5\ndeactivate\n");
    struct Step {
        // nullopt means no deadline: the call runs the current wait to its end and then returns
        // the next action.
        std::optional<std::uint64_t> deadline;
        UserInput::Kind kind;
        std::uint64_t now;
    };
    const Step steps[] = {
        {seconds(1), UserInput::Kind::Timeout, seconds(1)},   // the wait goes on
        {seconds(3), UserInput::Kind::Timeout, seconds(3)},   // a deadline at its very end
        {seconds(4), UserInput::Kind::Activate, seconds(3)},  // then the next action
        {seconds(3.5), UserInput::Kind::Timeout, seconds(3.5)},
        {std::nullopt, UserInput::Kind::Deactivate, seconds(4.5)},  // no deadline: the whole wait
    };
    for (const Step& step : steps) {
        UserInput input = frontEnd().nextInput(step.deadline);
        EXPECT_EQ(input.kind, step.kind);
        EXPECT_EQ(plat::clock().now(), step.now);
    }
    // Once the actions are used up, the next call throws RunEnded instead of returning, even with
    // a deadline pending.
    EXPECT_THROW(frontEnd().nextInput(seconds(5)), RunEnded);
    EXPECT_EQ(plat::clock().now(), seconds(4.5));  // no time passes without a wait
}

// Each script action maps to its input kind: text to SetText, value to SetValue, command to
// Command, and alert to DismissAlert with the button as item.
TEST_F(Direct, HandsOverTheTypedTextOnce) {
    start("text 128 \"hunter2\"\nvalue 129 1\ncommand \"fgot\"\nalert 2\n");
    UserInput text = frontEnd().nextInput(std::nullopt);
    EXPECT_EQ(text.kind, UserInput::Kind::SetText);
    EXPECT_EQ(text.controlId, 128);
    EXPECT_EQ(text.text.view(), "hunter2");
    UserInput value = frontEnd().nextInput(std::nullopt);
    EXPECT_EQ(value.kind, UserInput::Kind::SetValue);
    EXPECT_EQ(value.value, 1);
    UserInput command = frontEnd().nextInput(std::nullopt);
    EXPECT_EQ(command.kind, UserInput::Kind::Command);
    EXPECT_EQ(command.command, FOUR_CHAR_CODE("fgot"));
    UserInput alert = frontEnd().nextInput(std::nullopt);
    EXPECT_EQ(alert.kind, UserInput::Kind::DismissAlert);
    EXPECT_EQ(alert.item, 2);
}

// Status 120 means the script ran out; 121 means a malformed line or a rejected input, and the
// transcript then gets "error", the line number and the problem.
struct EndingCase {
    const char* name;
    const char* script;
    int inputs;             // taken before the run ends
    const char* rejection;  // the platform refuses the last input taken, when set
    int status;
    Lines transcript;
};

class Ending : public testing::TestWithParam<EndingCase> {};

TEST_P(Ending, WritesWhyAndEndsWithItsStatus) {
    const EndingCase& c = GetParam();
    ScriptedRun run(c.script);
    plat::FrontEnd& frontEnd = plat::frontEnd();
    // -1 remains if no RunEnded was thrown, which fails the status check.
    int status = -1;
    try {
        for (int i = 0; i < c.inputs; ++i) frontEnd.nextInput(std::nullopt);
        if (c.rejection)
            frontEnd.inputRejected(c.rejection);
        else
            frontEnd.nextInput(std::nullopt);
    } catch (const RunEnded& ended) {
        status = ended.status;
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(run.transcript(), c.transcript);
}

// WaitRanOut shows that a trailing wait is run out by the no-deadline call and then the script
// ends.
INSTANTIATE_TEST_SUITE_P(
    Table, Ending,
    testing::Values(EndingCase{"EmptyScript", "", 0, nullptr, 120, {"end-of-script"}},
                    EndingCase{
                        "ScriptRanOut", "activate\n# done\n", 1, nullptr, 120, {"end-of-script"}},
                    EndingCase{"WaitRanOut", "wait 2\n", 0, nullptr, 120, {"end-of-script"}},
                    EndingCase{"MalformedLine",
                               "activate\n\ntext 128 \"hunter2\n",
                               1,
                               nullptr,
                               121,
                               {"error 3 unterminated text"}},
                    EndingCase{"RejectedInput",
                               "activate\n\n# x\ntext 999 \"hunter2\"\n",
                               2,
                               "unknown control 999",
                               121,
                               {"error 4 unknown control 999"}}),
    [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST(Start, ScriptThatCannotBeReadOrTranscriptThatCannotBeWrittenIsRefused) {
    const std::string missing = testing::TempDir() + "no-such-folder/script.txt";
    try {
        // The result is deleted in case a front end is returned, so the failure below does not
        // leak it.
        delete plat::makeHeadlessFrontEnd(missing, nullptr);
        FAIL() << "a missing script was accepted";
    } catch (const std::runtime_error& e) {
        // The error message must contain the script's path.
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    const std::string script = testing::TempDir() + "headless-start-script.txt";
    std::FILE* out = std::fopen(script.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("activate\n", out);
    std::fclose(out);
    const std::string transcript = testing::TempDir() + "no-such-folder/transcript.txt";
    // A transcript path in a missing folder is refused at start, not at the first write.
    EXPECT_THROW(delete plat::makeHeadlessFrontEnd(script, transcript.c_str()), std::runtime_error);
    // A null transcript path is accepted, and the first input comes from the script file just
    // written.
    plat::FrontEnd* made = plat::makeHeadlessFrontEnd(script, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->nextInput(std::nullopt).kind, UserInput::Kind::Activate);
    delete made;
    // Removes the temporary script so later runs start without it.
    std::remove(script.c_str());
}

}  // namespace
