// Placeholder: a front-end that shows nothing and gives no input. Replaced by the real
// selection of the headless and terminal front-ends.
#include "front_end.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {
class NullFrontEnd : public FrontEnd {
public:
    Clock& clock() override { return plat::clock(); }
    UserInput nextInput(std::optional<std::uint64_t>) override { endProcess(120); }
    void inputRejected(const char*) override {}
    void menuBarSet(const MenuBar&) override {}
    void windowShown(const Window&) override {}
    void windowHidden(const Window&) override {}
    void focusMoved(const Control&) override {}
    void beep() override {}
    void alertShown(const Alert&) override {}
    void alertDismissed(const Alert&, DialogItemIndex) override {}
    void controlTextSet(const Control&) override {}
    void controlMaximumSet(const Control&) override {}
    void controlValueSet(const Control&) override {}
    void controlDrawn(const Control&) override {}
    void notificationPosted(const std::string&) override {}
    void notificationRemoved() override {}
    void quitRequested() override {}
    void finish(int) override {}
};
FrontEnd* current = nullptr;
}  // namespace

FrontEnd& frontEnd() {
    if (!current) current = new NullFrontEnd;
    return *current;
}

void installFrontEnd(FrontEnd* frontEnd) { current = frontEnd; }

void endProcess(int status) {
    frontEnd().finish(status);
    std::fflush(stdout);
    std::_Exit(status);
}

}  // namespace plat
