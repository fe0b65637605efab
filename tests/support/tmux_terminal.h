// A terminal for end-to-end tests: a detached tmux session on a private server, running one
// command in a pane of a fixed size. Keys go in with send-keys, the screen comes back with
// capture-pane, and the pane stays after its command has ended so that its last screen can
// still be read.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zt::test {

class TmuxTerminal {
  public:
    // Starts shellCommand (run by sh -c) in a cols x rows pane with the extra environment.
    // Throws std::runtime_error when tmux cannot be run.
    TmuxTerminal(const std::string& shellCommand, const std::map<std::string, std::string>& env,
                 int cols = 100, int rows = 30);
    ~TmuxTerminal();
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    // Keys by tmux's names ("Enter", "Tab", "BTab", "Space", "F10", "C-q", "Escape", ...).
    void keys(const std::vector<std::string>& names);
    // Text typed literally.
    void type(const std::string& text);
    void resize(int cols, int rows);
    // Text pasted as the terminal pastes it: in bracketed-paste markers when the command asked
    // for them, line feeds sent as carriage returns.
    void paste(const std::string& text);

    // The pane's text now, one line per row, trailing spaces dropped.
    std::string screen();
    // Waits until the screen holds text (true) or the timeout passes (false).
    bool waitFor(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30));
    // Waits until the screen no longer holds text.
    bool waitForGone(const std::string& text,
                     std::chrono::seconds timeout = std::chrono::seconds(30));
    // The screen once it has settled where wanted: the first capture that wanted accepts and
    // that the capture before it equals (a redraw caught half done is not taken for its end),
    // or the last capture when none was within the timeout.
    std::string settledScreen(const std::function<bool(const std::string&)>& wanted,
                              std::chrono::seconds timeout = std::chrono::seconds(30));
    // The pane's title, as the command last set it.
    std::string title();
    // The process id of the pane's command.
    int panePid();
    // A tmux format expanded for the pane ("#{alternate_on}", "#{mouse_sgr_flag}", ...).
    std::string format(const std::string& format);

  private:
    std::string tmux(const std::vector<std::string>& args, bool startsServer = false);

    std::string socket_;
    std::string socketPath_;
};

// The process id of a child of parent, or 0 when it has none.
int childOf(int parent);

// Shell quoting for a single word.
std::string shellQuote(const std::string& word);

}  // namespace zt::test
