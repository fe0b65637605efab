// The headless front-end: the script's actions as the user's input, waits in virtual time,
// and the transcript.
#include "headless/headless_front_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace plat {

namespace headless {

namespace {

// The whole file, read straight into wiped storage (it may hold passwords).
WipedString readScriptFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read the input script " + path + ": " +
                                 std::strerror(errno));
    WipedString text;
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int error = errno;
            explicit_bzero(chunk, sizeof chunk);
            ::close(fd);
            throw std::runtime_error("cannot read the input script " + path + ": " +
                                     std::strerror(error));
        }
        if (got == 0)
            break;
        text.append(chunk, std::size_t(got));
    }
    explicit_bzero(chunk, sizeof chunk);
    ::close(fd);
    return text;
}

std::unique_ptr<Transcript> openTranscript(const char* path) {
    if (!path)
        return std::make_unique<Transcript>(stderr, false);
    std::FILE* out = std::fopen(path, "w");
    if (!out)
        throw std::runtime_error(std::string("cannot write the transcript ") + path + ": " +
                                 std::strerror(errno));
    return std::make_unique<Transcript>(out, true);
}

std::string controlLine(const char* what, const Control& control, const std::string& rest) {
    return std::string(what) + " " + std::to_string(control.id) + " " + rest;
}

}  // namespace

HeadlessFrontEnd::HeadlessFrontEnd(std::vector<ScriptAction> actions,
                                   std::unique_ptr<Transcript> transcript, EndRun endRun)
    : actions_(std::move(actions)),
      transcript_(std::move(transcript)),
      endRun_(std::move(endRun)) {}

Clock& HeadlessFrontEnd::clock() {
    return plat::clock();
}

// A wait under way lets time pass up to the deadline when that comes first (the timers due
// then fire, and the wait goes on at the next call), else up to its own end. Other actions
// are handed over at once; time does not pass for them.
UserInput HeadlessFrontEnd::nextInput(std::optional<std::uint64_t> deadline) {
    for (;;) {
        if (waitingUntil_) {
            if (deadline && *deadline <= *waitingUntil_) {
                clock().advanceTo(*deadline);
                return UserInput{};
            }
            clock().advanceTo(*waitingUntil_);
            waitingUntil_.reset();
        }
        if (next_ >= actions_.size()) {
            transcript_->write("end-of-script");
            endRun(kEndOfScriptStatus);
        }
        ScriptAction& action = actions_[next_++];
        currentLine_ = action.line;
        if (action.kind == ScriptAction::Kind::Malformed)
            inputRejected(action.problem.c_str());
        if (action.kind == ScriptAction::Kind::Wait) {
            std::uint64_t now = clock().now();
            waitingUntil_ = now + std::min(action.waitNanos, UINT64_MAX - now);
            continue;
        }
        return inputFor(action);
    }
}

UserInput HeadlessFrontEnd::inputFor(ScriptAction& action) {
    using Kind = UserInput::Kind;
    UserInput input;
    switch (action.kind) {
        case ScriptAction::Kind::Text:
            input.kind = Kind::SetText;
            input.controlId = action.controlId;
            input.text = action.text;
            action.text.clear();  // the script keeps no copy once it has been typed
            break;
        case ScriptAction::Kind::Value:
            input.kind = Kind::SetValue;
            input.controlId = action.controlId;
            input.value = action.value;
            break;
        case ScriptAction::Kind::Command:
            input.kind = Kind::Command;
            input.command = action.command;
            break;
        case ScriptAction::Kind::Alert:
            input.kind = Kind::DismissAlert;
            input.item = action.item;
            break;
        case ScriptAction::Kind::Activate:
            input.kind = Kind::Activate;
            break;
        case ScriptAction::Kind::Deactivate:
            input.kind = Kind::Deactivate;
            break;
        case ScriptAction::Kind::Wait:
        case ScriptAction::Kind::Malformed:
            break;  // handled by nextInput
    }
    return input;
}

void HeadlessFrontEnd::inputRejected(const char* reason) {
    transcript_->write("error " + std::to_string(currentLine_) + " " + reason);
    endRun(kErrorStatus);
}

void HeadlessFrontEnd::menuBarSet(const MenuBar&) {
    transcript_->write("menubar");
}

void HeadlessFrontEnd::windowShown(const Window& window) {
    transcript_->write("window " + window.name + " show");
}

void HeadlessFrontEnd::windowHidden(const Window& window) {
    transcript_->write("window " + window.name + " hide");
}

void HeadlessFrontEnd::focusMoved(const Control& control) {
    transcript_->write("focus " + std::to_string(control.id));
}

void HeadlessFrontEnd::beep() {
    transcript_->write("beep");
}

void HeadlessFrontEnd::alertShown(const Alert& alert) {
    transcript_->write("alert " + Transcript::quote(alert.title) + " " +
                       Transcript::quote(alert.message));
}

void HeadlessFrontEnd::alertDismissed(const Alert&, DialogItemIndex item) {
    transcript_->write("dismiss " + std::to_string(item));
}

// What a password field holds never reaches the transcript.
void HeadlessFrontEnd::controlTextSet(const Control& control) {
    if (control.kind == ControlKind::PasswordText)
        return;
    transcript_->write(controlLine("text", control, Transcript::quote(control.text.view())));
}

void HeadlessFrontEnd::controlMaximumSet(const Control& control) {
    transcript_->write(controlLine("maximum", control, std::to_string(control.maximum)));
}

void HeadlessFrontEnd::controlValueSet(const Control& control) {
    transcript_->write(controlLine(
        "value", control, control.indeterminate ? "indeterminate" : std::to_string(control.value)));
}

void HeadlessFrontEnd::controlDrawn(const Control&) {}  // a redraw shows nothing new

void HeadlessFrontEnd::notificationPosted(const std::string& text) {
    transcript_->write("notify " + Transcript::quote(text));
}

void HeadlessFrontEnd::notificationRemoved() {
    transcript_->write("unnotify");
}

void HeadlessFrontEnd::quitRequested() {
    transcript_->write("quit");
}

void HeadlessFrontEnd::finish(int) {
    transcript_->close();
    actions_.clear();  // wipes the texts not yet typed
}

void HeadlessFrontEnd::endRun(int status) {
    wipeTypedTexts();
    actions_.clear();
    endRun_(status);
    std::_Exit(status);  // endRun_ does not return; should it, the run still ends here
}

}  // namespace headless

FrontEnd* makeHeadlessFrontEnd(const std::string& scriptPath, const char* transcriptPath) {
    std::vector<headless::ScriptAction> actions;
    {
        WipedString script = headless::readScriptFile(scriptPath);  // wiped when it goes
        actions = headless::parseScript(std::string_view(script.data(), script.size()));
    }
    return new headless::HeadlessFrontEnd(std::move(actions),
                                          headless::openTranscript(transcriptPath),
                                          [](int status) { endProcess(status); });
}

}  // namespace plat
