// The controlling terminal while the utility draws on it: opened on /dev/tty with ncurses in
// the alternate screen, the terminating signals, Ctrl-Z and resizes read from a signalfd, focus
// reports, clicks, bracketed pastes, the bell and the window title. Everything borrowed is given
// back by restore(), and on a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) by a handler armed
// in advance.
#pragma once

#include <string>

struct screen;  // ncurses' SCREEN

namespace plat::terminal {

class TerminalSession {
  public:
    // Takes over the controlling terminal. Throws std::runtime_error, before anything is
    // drawn, when there is none, TERM is unset or dumb, or the terminal cannot place the cursor.
    TerminalSession();
    ~TerminalSession() { restore(); }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // What ended a wait: input from the terminal, a signal (its number), or neither (timeout).
    struct Wake {
        bool input = false;
        int signal = 0;
    };
    // Sleeps until the terminal has input, a blocked signal arrives or timeoutMs pass
    // (negative: no limit).
    Wake wait(int timeoutMs);

    // The terminal's fd to read keys from (ncurses never reads them).
    int inputFd() const { return tty_; }

    // Takes on the terminal's current size after a SIGWINCH; the next paint redraws all.
    void resize();
    int rows() const;
    int cols() const;

    // The locale's character set (nl_langinfo(CODESET)), the one the screen is drawn in.
    const std::string& charset() const { return charset_; }

    // Ctrl-Z: gives the terminal back as restore() does, but for good only until the process
    // is continued (fg); then takes it over again. The caller redraws the whole screen.
    void suspend();

    void ringBell();
    // Keeps the terminal window's title and shows text instead; restoreTitle puts it back.
    void showTitle(const std::string& text);
    void restoreTitle();

    // Leaves the alternate screen and gives the terminal back as it was; later calls do
    // nothing.
    void restore();

  private:
    void writeTerminal(const std::string& bytes);

    int tty_ = -1;
    int signals_ = -1;
    void* in_ = nullptr;   // FILE*
    void* out_ = nullptr;  // FILE*
    ::screen* screen_ = nullptr;
    bool active_ = false;
    bool titleShown_ = false;
    std::string title_;  // the text shown as the title (UTF-8), for after a suspension
    std::string charset_;
};

// Whether the signal ends the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) rather than SIGWINCH.
bool isTerminatingSignal(int signal);

}  // namespace plat::terminal
