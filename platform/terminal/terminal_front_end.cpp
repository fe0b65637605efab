// The terminal front-end: the seam to the platform. The model is laid out and painted each
// time the platform waits for input; between events the process sleeps in poll() until a
// key, a signal or the next deadline.
#include "terminal/terminal_front_end.h"

#include <signal.h>

#include <climits>
#include <deque>

#include "bundle.h"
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

class TerminalFrontEnd : public FrontEnd {
  public:
    TerminalFrontEnd() : interaction_(bundleLanguage()) {}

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
    std::deque<Key> pending_;  // read from the terminal, not yet acted on
    Frame shown_;
};

void TerminalFrontEnd::redraw() {
    shown_ = layOut(ui(), interaction_.view(ui()), session_.rows(), session_.cols());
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
        TerminalSession::Wake wake = session_.wait(timeout);
        if (wake.signal == SIGWINCH)
            session_.resize();
        else if (isTerminatingSignal(wake.signal))
            endProcess(128 + wake.signal);
        if (wake.input) {
            std::vector<Key> keys = readKeys(session_.inputFd());
            for (Key& key : keys) {
                pending_.push_back(key);
                key.character = 0;
            }
        }
    }
}

}  // namespace

}  // namespace terminal

FrontEnd* makeTerminalFrontEnd() {
    return new terminal::TerminalFrontEnd;
}

}  // namespace plat
