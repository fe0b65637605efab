// A front-end that shows nothing and gives no input, for tests and benchmarks that drive the
// platform directly; they override what they want to see.
#pragma once

#include "front_end.h"

namespace plat::testing {

class QuietFrontEnd : public FrontEnd {
  public:
    Clock& clock() override { return plat::clock(); }
    UserInput nextInput(std::optional<std::uint64_t>) override { return {}; }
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

}  // namespace plat::testing
