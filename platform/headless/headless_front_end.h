// The headless front-end: a script plays the user, virtual time passes only when the script
// waits, and a transcript records what a user would have seen.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "front_end.h"
#include "headless/script.h"
#include "headless/transcript.h"

namespace plat {

// The front-end of a scripted run: reads the script at scriptPath and writes the transcript to
// transcriptPath (standard error when null). Throws std::runtime_error, saying what and
// where, when the script cannot be read or the transcript cannot be written.
FrontEnd* makeHeadlessFrontEnd(const std::string& scriptPath, const char* transcriptPath);

namespace headless {

class HeadlessFrontEnd : public FrontEnd {
  public:
    // Ends the run with a status; it does not return (endProcess, or a test's throw).
    using EndRun = std::function<void(int status)>;

    static constexpr int kEndOfScriptStatus = 120;
    static constexpr int kErrorStatus = 121;

    HeadlessFrontEnd(std::vector<ScriptAction> actions, std::unique_ptr<Transcript> transcript,
                     EndRun endRun);

    Clock& clock() override;
    UserInput nextInput(std::optional<std::uint64_t> deadline) override;
    void inputRejected(const char* reason) override;

    void menuBarSet(const MenuBar& menuBar) override;
    void windowShown(const Window& window) override;
    void windowHidden(const Window& window) override;
    void focusMoved(const Control& control) override;
    void beep() override;
    void alertShown(const Alert& alert) override;
    void alertDismissed(const Alert& alert, DialogItemIndex item) override;
    void controlTextSet(const Control& control) override;
    void controlMaximumSet(const Control& control) override;
    void controlValueSet(const Control& control) override;
    void controlDrawn(const Control& control) override;
    void notificationPosted(const std::string& text) override;
    void notificationRemoved() override;
    void quitRequested() override;
    void finish(int status) override;

  private:
    [[noreturn]] void endRun(int status);
    // The input for an action that is not a wait.
    UserInput inputFor(ScriptAction& action);

    std::vector<ScriptAction> actions_;
    std::size_t next_ = 0;
    int currentLine_ = 0;                        // the line of the action being applied
    std::optional<std::uint64_t> waitingUntil_;  // the end of a wait under way
    std::unique_ptr<Transcript> transcript_;
    EndRun endRun_;
};

}  // namespace headless

}  // namespace plat
