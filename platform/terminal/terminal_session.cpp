// Taking over the controlling terminal and giving it back.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include "terminal/terminal_session.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "terminal/charset.h"
#include "terminal/output_hold.h"
#include "terminal/screen_io.h"

// Last: its capability macros (lines, columns, ...) would rename words of the headers above.
#include <ncursesw/term.h>

namespace plat::terminal {

namespace {

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the screen asks of the terminal besides ncurses' own modes, and how each is stopped:
// focus reports, clicks in SGR form, and pastes bracketed by markers.
constexpr const char* kReportsOn = "\x1b[?1004h\x1b[?1000h\x1b[?1006h\x1b[?2004h";
constexpr const char* kReportsOff = "\x1b[?2004l\x1b[?1006l\x1b[?1000l\x1b[?1004l";

// Blocks the terminating signals, SIGWINCH and SIGTSTP in this thread and every thread it
// starts later, and returns a signalfd that reads them.
int blockSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kTerminatingSignals) sigaddset(&set, signal);
    sigaddset(&set, SIGWINCH);
    sigaddset(&set, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot read signals: ") + std::strerror(errno));
    return fd;
}

// Characters are decoded and drawn in the locale's character set; its name.
std::string useLocaleCharacters() {
    std::setlocale(LC_CTYPE, "");
    return nl_langinfo(CODESET);
}

// Refuses a terminal the screen cannot be drawn on: no TERM, a dumb one, one that terminfo
// does not know, or one that cannot place the cursor.
void checkTerminalType(int tty) {
    const char* term = std::getenv("TERM");
    std::string name = term ? term : "";
    const std::string advice =
        "; run it in a terminal such as xterm or tmux, or headless with "
        "ZANTREL_SCRIPT";
    if (name.empty() || name == "dumb")
        throw std::runtime_error("the terminal type (TERM=" + (name.empty() ? "unset" : name) +
                                 ") cannot show the screen" + advice);
    int error = 0;
    if (setupterm(name.c_str(), tty, &error) != OK)
        throw std::runtime_error("the terminal type TERM=" + name + " is not known" + advice);
    char* cup = tigetstr("cup");
    bool addressing = cup && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!addressing)
        throw std::runtime_error("the terminal type TERM=" + name +
                                 " cannot move the cursor, so the screen cannot be drawn" + advice);
}

// The title text without control characters, so that it cannot end the sequence early.
std::string printable(const std::string& text) {
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            out += c;
    return out;
}

// What a crash needs to give the terminal back, ready before it happens: the terminal, its
// modes from before, and the bytes that leave the alternate screen and stop the reports.
struct CrashRestore {
    int tty = -1;
    termios shellModes{};
    char sequence[256] = {};
    std::size_t length = 0;
    struct sigaction previous[NSIG] = {};
};

CrashRestore crash;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A crash: the terminal is restored and the held output let out (async-signal-safe calls
// only), then the signal goes on to whoever handled it before (the default: the process ends).
void restoreOnCrash(int signal) {
    int tty = crash.tty;
    crash.tty = -1;
    if (tty >= 0) {
        ssize_t ignored = ::write(tty, crash.sequence, crash.length);
        (void)ignored;
        tcsetattr(tty, TCSANOW, &crash.shellModes);
    }
    releaseHeldOutput();
    sigaction(signal, &crash.previous[signal], nullptr);
    raise(signal);
}

void appendCapability(std::string& bytes, const char* name) {
    char* value = tigetstr(name);
    if (value && value != reinterpret_cast<char*>(-1))
        bytes += value;
}

void armCrashRestore(int tty, const termios& shellModes) {
    std::string bytes = kReportsOff;
    appendCapability(bytes, "sgr0");
    appendCapability(bytes, "rmcup");
    appendCapability(bytes, "cnorm");
    if (bytes.size() > sizeof crash.sequence)
        bytes.resize(sizeof crash.sequence);
    bytes.copy(crash.sequence, bytes.size());
    crash.length = bytes.size();
    crash.shellModes = shellModes;
    crash.tty = tty;
    struct sigaction action = {};
    action.sa_handler = restoreOnCrash;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals) sigaction(signal, &action, &crash.previous[signal]);
}

void disarmCrashRestore() {
    if (crash.tty < 0)
        return;
    crash.tty = -1;
    for (int signal : kCrashSignals) sigaction(signal, &crash.previous[signal], nullptr);
}

}  // namespace

bool isTerminatingSignal(int signal) {
    for (int terminating : kTerminatingSignals)
        if (signal == terminating)
            return true;
    return false;
}

TerminalSession::TerminalSession() {
    tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_ < 0)
        throw std::runtime_error(std::string("no terminal to draw on (/dev/tty: ") +
                                 std::strerror(errno) +
                                 "); run it in a terminal, or headless with ZANTREL_SCRIPT");
    try {
        checkTerminalType(tty_);
    } catch (const std::runtime_error&) {
        ::close(tty_);
        tty_ = -1;
        throw;
    }
    signals_ = blockSignals();
    charset_ = useLocaleCharacters();
    int inFd = fcntl(tty_, F_DUPFD_CLOEXEC, 3), outFd = fcntl(tty_, F_DUPFD_CLOEXEC, 3);
    std::FILE* in = inFd >= 0 ? fdopen(inFd, "r") : nullptr;
    std::FILE* out = outFd >= 0 ? fdopen(outFd, "w") : nullptr;
    in_ = in;
    out_ = out;
    termios shellModes{};
    bool haveShellModes = tcgetattr(tty_, &shellModes) == 0;
    screen_ = in && out ? newterm(nullptr, out, in) : nullptr;
    if (!screen_) {
        const char* term = std::getenv("TERM");
        restore();
        throw std::runtime_error(std::string("cannot use the terminal (TERM=") +
                                 (term ? term : "unset") + ")");
    }
    active_ = true;
    set_term(screen_);
    cbreak();  // Ctrl-C still interrupts, and the signal restores the terminal
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(50);
    curs_set(0);
    // Ctrl-Q is a key of the utility, not the terminal's flow control.
    termios modes;
    if (tcgetattr(tty_, &modes) == 0) {
        modes.c_iflag &= ~tcflag_t(IXON | IXOFF);
        tcsetattr(tty_, TCSANOW, &modes);
        def_prog_mode();
    }
    typeahead(-1);  // ncurses never looks at the input: the front-end reads it
    if (haveShellModes)
        armCrashRestore(tty_, shellModes);
    wnoutrefresh(stdscr);
    doupdate();
    writeTerminal(kReportsOn);
}

TerminalSession::Wake TerminalSession::wait(int timeoutMs) {
    Wake wake;
    pollfd fds[2] = {{fileno(static_cast<std::FILE*>(in_)), POLLIN, 0}, {signals_, POLLIN, 0}};
    int ready = ::poll(fds, 2, timeoutMs);
    if (ready <= 0)
        return wake;
    if (fds[1].revents & POLLIN) {
        signalfd_siginfo info;
        if (::read(signals_, &info, sizeof info) == ssize_t(sizeof info))
            wake.signal = int(info.ssi_signo);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        wake.input = true;
    if ((fds[0].revents & (POLLHUP | POLLERR)) && !wake.signal)
        wake.signal = SIGHUP;  // the terminal has gone
    return wake;
}

void TerminalSession::resize() {
    winsize size;
    if (ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);
}

int TerminalSession::rows() const {
    return LINES;
}

int TerminalSession::cols() const {
    return COLS;
}

void TerminalSession::ringBell() {
    if (active_)
        beep();
}

void TerminalSession::showTitle(const std::string& text) {
    if (!active_)
        return;
    if (!titleShown_)
        writeTerminal("\x1b[22;0t");  // keep the title on the terminal's stack
    titleShown_ = true;
    title_ = text;
    writeTerminal("\x1b]2;" +
                  printable(isUtf8Charset(charset_) ? text : inCharset(text, charset_)) + "\x07");
}

void TerminalSession::restoreTitle() {
    if (!titleShown_)
        return;
    titleShown_ = false;
    writeTerminal("\x1b[23;0t");
}

namespace {

// Whether a stopped process would be continued by someone: a job-control shell is its parent,
// in the same session but another process group. Without one (the group is orphaned) the
// kernel itself ignores Ctrl-Z, and so does the utility.
bool someoneCanContinue() {
    pid_t parent = getppid();
    return getpgid(parent) != getpgrp() && getsid(parent) == getsid(0);
}

}  // namespace

void TerminalSession::suspend() {
    if (!someoneCanContinue())
        return;
    if (!active_) {
        raise(SIGSTOP);
        return;
    }
    std::string title = titleShown_ ? title_ : "";
    restoreTitle();
    writeTerminal(kReportsOff);
    curs_set(1);
    endwin();  // the shell's modes, and out of the alternate screen
    raise(SIGSTOP);
    // Continued: the screen's modes again (the next update redraws all), at the size the
    // terminal has now.
    reset_prog_mode();
    writeTerminal(kReportsOn);
    if (!title.empty())
        showTitle(title);
    resize();
}

void TerminalSession::writeTerminal(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(tty_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

void TerminalSession::restore() {
    disarmCrashRestore();
    if (active_) {
        active_ = false;
        restoreTitle();
        writeTerminal(kReportsOff);
        curs_set(1);
        endwin();
    }
    if (screen_) {
        delscreen(screen_);
        screen_ = nullptr;
    }
    if (in_)
        std::fclose(static_cast<std::FILE*>(in_));
    if (out_)
        std::fclose(static_cast<std::FILE*>(out_));
    in_ = out_ = nullptr;
    if (signals_ >= 0)
        ::close(signals_);
    if (tty_ >= 0)
        ::close(tty_);
    signals_ = tty_ = -1;
}

}  // namespace plat::terminal
