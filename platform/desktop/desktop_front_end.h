// The desktop front-end: presents the interface model with Qt widgets and turns what the
// person does into input, on the real clock. While the platform waits for input a nested
// event loop runs until the person acts or a single-shot timer reaches the deadline.
#pragma once

#include <QPointer>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/input_queue.h"
#include "desktop/notifier.h"
#include "desktop/window_view.h"
#include "front_end.h"

class QEventLoop;
class QMessageBox;

namespace plat::desktop {

class DesktopFrontEnd : public FrontEnd {
  public:
    // Needs the QApplication to exist.
    DesktopFrontEnd();
    ~DesktopFrontEnd() override;

    Clock& clock() override { return plat::clock(); }
    UserInput nextInput(std::optional<std::uint64_t> deadline) override;
    void inputRejected(const char* reason) override;

    void menuBarSet(const MenuBar& menuBar) override;
    void windowShown(const Window& window) override;
    void windowHidden(const Window& window) override;
    void focusMoved(const Control& control) override;
    void beep() override;
    void alertShown(const Alert& alert) override;
    void alertDismissed(const Alert& alert, DialogItemIndex item) override;
    void controlTextSet(const Control& control) override { refresh(control); }
    void controlMaximumSet(const Control& control) override { refresh(control); }
    void controlValueSet(const Control& control) override { refresh(control); }
    void controlDrawn(const Control& control) override { refresh(control); }
    void notificationPosted(const std::string& text) override;
    void notificationRemoved() override;
    void quitRequested() override {}
    void finish(int status) override;

    // The desktop window of a model window, once shown (tests).
    WindowView* viewOf(const Window& window) const;
    // The box of the alert on screen, if any (tests).
    QMessageBox* alertBox() const;

  private:
    void refresh(const Control& control);
    // The utility comes to the front at the person's request from outside its windows.
    void bringToFront();
    // The window the person works in now: the front one shown, or null.
    WindowView* frontView() const;

    InputQueue queue_;
    std::map<const Window*, std::unique_ptr<WindowView>> views_;
    std::vector<const Window*> shown_;  // front last
    const MenuBar* menuBar_ = nullptr;
    std::vector<std::pair<const Alert*, std::unique_ptr<QMessageBox>>> alerts_;  // top last
    Notifier notifier_;              // (its callbacks use queue_)
    QEventLoop* waiting_ = nullptr;  // the nested loop of nextInput, while it runs
    std::optional<bool> active_;     // the last activation reported
};

}  // namespace plat::desktop
