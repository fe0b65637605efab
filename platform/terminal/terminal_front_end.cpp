// The terminal front-end: the seam to the platform. The model is laid out and painted each
// time the platform waits for input; between events the process sleeps in poll() until a
// key, a signal or the next deadline.
#include "terminal/terminal_front_end.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>

#include "terminal/charset.h"
#include "terminal/interaction.h"
#include "terminal/output_hold.h"
#include "terminal/screen_io.h"
#include "terminal/terminal_session.h"

namespace plat {

namespace terminal {

namespace {

// Milliseconds until the deadline, rounded up so that the wait never ends early.
int millisecondsUntil(std::uint64_t deadline, std::uint64_t now) {
    std::uint64_t ms = (deadline - now + 999'999) / 1'000'000;
    return ms > std::uint64_t(INT_MAX) ? INT_MAX : int(ms);
}

// How long the rest of a sequence cut off between reads is waited for before a lone Escape
// byte counts as the Escape key (terminals' ESCDELAY).
constexpr std::chrono::milliseconds kSequenceWait{50};

class TerminalFrontEnd : public FrontEnd {
  public:
    TerminalFrontEnd() : decoder_(isUtf8Charset(session_.charset())) {}

    Clock& clock() override { return plat::clock(); }
    UserInput nextInput(std::optional<std::uint64_t> deadline) override;
    // The platform refused what the user did: the bell says so.
    void inputRejected(const char*) override { session_.ringBell(); }

    // The model changes are drawn at the next wait for input.
    void menuBarSet(const MenuBar&) override {}
    void windowShown(const Window&) override {}
    void windowHidden(const Window&) override {}
    void focusMoved(const Control& control) override { interaction_.focusMoved(control); }
    void beep() override { session_.ringBell(); }
    void alertShown(const Alert& alert) override { interaction_.alertShown(alert); }
    void alertDismissed(const Alert&, DialogItemIndex) override {}
    void controlTextSet(const Control&) override {}
    void controlMaximumSet(const Control&) override {}
    void controlValueSet(const Control&) override {}
    void controlDrawn(const Control&) override {}
    // Calls the user back from another window: the bell, and the request's text as the
    // terminal window's title until it is withdrawn.
    void notificationPosted(const std::string& text) override {
        session_.ringBell();
        session_.showTitle(text);
    }
    void notificationRemoved() override { session_.restoreTitle(); }
    void quitRequested() override {}
    // Gives the terminal back, then lets out the standard output held meanwhile.
    void finish(int) override {
        session_.restore();
        hold_.release();
        for (Key& key : pending_) key.character = 0;
        pending_.clear();
    }

  private:
    void redraw();

    TerminalSession session_;  // first: without a terminal nothing else is set up
    OutputHold hold_;
    Interaction interaction_;
    KeyDecoder decoder_;
    std::deque<Key> pending_;                            // read from the terminal, not yet acted on
    std::chrono::steady_clock::time_point cutOffSince_;  // when decoder_ began waiting
    Frame shown_;
};

void TerminalFrontEnd::redraw() {
    ViewState view = interaction_.view(ui());
    view.charset = session_.charset();
    shown_ = layOut(ui(), view, session_.rows(), session_.cols());
    paintFrame(shown_);
}

// Keys are acted on one at a time, each against the model as the previous one left it;
// without keys waiting, the screen is brought up to date and the process sleeps.
UserInput TerminalFrontEnd::nextInput(std::optional<std::uint64_t> deadline) {
    for (;;) {
        while (!pending_.empty()) {
            Key key = pending_.front();
            pending_.front().character = 0;
            pending_.pop_front();
            redraw();
            Reaction reaction = interaction_.onKey(ui(), key, shown_);
            key.character = 0;
            if (reaction.bell)
                session_.ringBell();
            if (reaction.input)
                return std::move(*reaction.input);
        }
        redraw();
        int timeout = -1;
        if (deadline) {
            std::uint64_t now = clock().now();
            if (now >= *deadline)
                return UserInput{};
            timeout = millisecondsUntil(*deadline, now);
        }
        // (inside a paste the end marker comes sooner or later: no lone Esc there to wait for)
        bool cutOff = decoder_.waiting() && !decoder_.pasting();
        if (cutOff) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                cutOffSince_ + kSequenceWait - std::chrono::steady_clock::now());
            int wait = std::max(0, int(left.count()));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        TerminalSession::Wake wake = session_.wait(timeout);
        if (wake.signal == SIGWINCH)
            session_.resize();
        else if (wake.signal == SIGTSTP)
            session_.suspend();
        else if (isTerminatingSignal(wake.signal))
            endProcess(128 + wake.signal);
        std::vector<Key> keys;
        if (wake.input) {
            keys = readKeys(session_.inputFd(), decoder_);
            if (decoder_.waiting())
                cutOffSince_ = std::chrono::steady_clock::now();
        } else if (cutOff && std::chrono::steady_clock::now() >= cutOffSince_ + kSequenceWait) {
            keys = decoder_.flush();  // the rest never came: a lone Esc is the Escape key
        }
        for (Key& key : keys) {
            pending_.push_back(key);
            key.character = 0;
        }
    }
}

}  // namespace

}  // namespace terminal

FrontEnd* makeTerminalFrontEnd() {
    return new terminal::TerminalFrontEnd;
}

}  // namespace plat
