// The one seam between the platform and a front-end. The platform runs the event loop and
// keeps the interface model (ui_model.h); a front-end presents that model, tells the platform
// what the user did, and supplies the clock. The headless front-end (scripted, with a
// transcript), the terminal front-end and the desktop front-end (a module of its own, loaded
// when chosen: desktop/desktop_module.h) all implement this class and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Carbon.h"
#include "clock.h"
#include "command_line.h"
#include "ui_model.h"

namespace plat {

// One thing the user did.
struct UserInput {
    enum class Kind {
        Timeout,       // the deadline passed with nothing from the user
        Command,       // a button or menu item: command to the front window (or application)
        SetText,       // replace the text of control {'ZEF ', controlId} of the front window
        SetValue,      // set the value of control {'ZEF ', controlId} of the front window
        DismissAlert,  // dismiss the alert on screen with item
        Activate,      // the utility became the front process
        Deactivate,    // another process became the front process
    };
    Kind kind = Kind::Timeout;
    FourCharCode command = 0;
    SInt32 controlId = 0;
    SecureText text;
    SInt32 value = 0;
    DialogItemIndex item = 0;
};

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;

    // The clock this front-end runs on (virtual for scripts, real for people).
    virtual Clock& clock() = 0;

    // Blocks until the user acts or the clock reaches deadline (nanoseconds, see Clock::now),
    // whichever comes first; no deadline: wait for the user. Called from the event loop and
    // from inside modal alerts (ui().alert is then set). A front-end that can give no more
    // input (a script that ran out) ends the process itself.
    virtual UserInput nextInput(std::optional<std::uint64_t> deadline) = 0;

    // The platform could not apply the last input (no such control, no alert on screen, ...).
    virtual void inputRejected(const char* reason) = 0;

    // What a user would see change.
    virtual void menuBarSet(const MenuBar& menuBar) = 0;
    virtual void windowShown(const Window& window) = 0;
    virtual void windowHidden(const Window& window) = 0;
    virtual void focusMoved(const Control& control) = 0;
    virtual void beep() = 0;
    virtual void alertShown(const Alert& alert) = 0;
    virtual void alertDismissed(const Alert& alert, DialogItemIndex item) = 0;
    virtual void controlTextSet(const Control& control) = 0;  // static text set by the utility
    virtual void controlMaximumSet(const Control& control) = 0;
    virtual void controlValueSet(const Control& control) = 0;  // value set by the utility
    virtual void controlDrawn(const Control& control) = 0;
    virtual void notificationPosted(const std::string& text) = 0;  // UTF-8, "" without text
    virtual void notificationRemoved() = 0;
    virtual void quitRequested() = 0;

    // The process is about to end with this status; restore what was borrowed.
    virtual void finish(int status) = 0;
};

// The front-end in force: the one installed last. Start-up installs the one it chose
// (startup/front_end_choice.h) before the utility runs; a test that works the platform without
// start-up installs its own. Asking before any was installed is a fault of the program: it says
// so on standard error and aborts.
FrontEnd& frontEnd();
// Installs the front-end in force, replacing the one before (start-up, and tests); the platform
// takes ownership and tells it to finish when the process ends.
void installFrontEnd(FrontEnd* frontEnd);

// Ends the process with a status after letting the front-end restore the terminal and
// flushing standard output.
[[noreturn]] void endProcess(int status);

}  // namespace plat
