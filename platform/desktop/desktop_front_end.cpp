#include "desktop/desktop_front_end.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "desktop/alert_box.h"

namespace plat::desktop {

namespace {

// Milliseconds until the deadline, rounded up so that the wait never ends early.
int millisecondsUntil(std::uint64_t deadline, std::uint64_t now) {
    std::uint64_t ms = (deadline - now + 999'999) / 1'000'000;
    return ms > std::uint64_t(INT_MAX) ? INT_MAX : int(ms);
}

}  // namespace

// Clicking the notification brings the utility to the front, as does its absence: with no
// notification to click, the person would have no way back (no window may be visible then).
DesktopFrontEnd::DesktopFrontEnd()
    : notifier_([this] { bringToFront(); }, [this] { bringToFront(); }) {
    queue_.setWake([this] {
        if (waiting_)
            waiting_->quit();
    });
    // The application in front or not: reported once per change.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &notifier_,
                     [this](Qt::ApplicationState state) {
                         bool active = state == Qt::ApplicationActive;
                         if (active_ == active)
                             return;
                         active_ = active;
                         UserInput input;
                         input.kind =
                             active ? UserInput::Kind::Activate : UserInput::Kind::Deactivate;
                         queue_.push(std::move(input));
                     });
}

DesktopFrontEnd::~DesktopFrontEnd() {
    alerts_.clear();
    views_.clear();
}

// Input the widgets already reported is handed over first, one piece per call; otherwise a
// nested event loop (which also repaints what the platform changed) runs until the person acts
// or the deadline's timer fires: no polling, between events the process sleeps.
UserInput DesktopFrontEnd::nextInput(std::optional<std::uint64_t> deadline) {
    for (;;) {
        if (std::optional<UserInput> input = queue_.take())
            return std::move(*input);
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        if (deadline) {
            std::uint64_t now = clock().now();
            if (now >= *deadline)
                return UserInput{};
            timer.start(millisecondsUntil(*deadline, now));
        }
        QEventLoop loop;
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QEventLoop* outer = waiting_;
        waiting_ = &loop;
        loop.exec();
        waiting_ = outer;
    }
}

void DesktopFrontEnd::inputRejected(const char*) {
    QApplication::beep();
}

void DesktopFrontEnd::menuBarSet(const MenuBar& menuBar) {
    menuBar_ = &menuBar;
    for (auto& [window, view] : views_) view->setMenus(menuBar);
}

void DesktopFrontEnd::windowShown(const Window& window) {
    std::unique_ptr<WindowView>& view = views_[&window];
    if (!view) {
        view = std::make_unique<WindowView>(window, queue_);
        if (menuBar_)
            view->setMenus(*menuBar_);
    }
    shown_.erase(std::remove(shown_.begin(), shown_.end(), &window), shown_.end());
    shown_.push_back(&window);
    view->show();
    view->raise();
    view->activateWindow();
    if (window.focus)
        view->focus(*window.focus);
}

void DesktopFrontEnd::windowHidden(const Window& window) {
    shown_.erase(std::remove(shown_.begin(), shown_.end(), &window), shown_.end());
    if (WindowView* view = viewOf(window))
        view->hide();
    if (WindowView* front = frontView(); front && alerts_.empty())
        front->activateWindow();
}

void DesktopFrontEnd::focusMoved(const Control& control) {
    if (WindowView* view = control.window ? viewOf(*control.window) : nullptr)
        view->focus(control);
}

void DesktopFrontEnd::beep() {
    QApplication::beep();
}

void DesktopFrontEnd::alertShown(const Alert& alert) {
    QMessageBox* box = makeAlertBox(alert, queue_, frontView());
    alerts_.emplace_back(&alert, box);
    box->show();
    box->raise();
    box->activateWindow();
}

void DesktopFrontEnd::alertDismissed(const Alert& alert, DialogItemIndex) {
    auto found = std::find_if(alerts_.begin(), alerts_.end(),
                              [&](const auto& shown) { return shown.first == &alert; });
    if (found == alerts_.end())
        return;
    found->second->hide();
    alerts_.erase(found);
    // The keyboard goes back to the window behind (without a window manager nobody else
    // would give it back).
    if (!alerts_.empty())
        alerts_.back().second->activateWindow();
    else if (WindowView* view = frontView())
        view->activateWindow();
}

void DesktopFrontEnd::notificationPosted(const std::string& text) {
    notifier_.post(QString::fromUtf8(text.data(), qsizetype(text.size())));
    if (WindowView* view = frontView())
        QApplication::alert(view);  // the urgency hint, until the window is activated
}

void DesktopFrontEnd::notificationRemoved() {
    notifier_.withdraw();
}

// Withdraws a notification still shown; the windows go with the connection to the display.
// (Called from exit() too, when Qt's own statics may already be gone: no widget is touched.)
void DesktopFrontEnd::finish(int) {
    notifier_.withdraw();
    queue_.clear();
}

WindowView* DesktopFrontEnd::viewOf(const Window& window) const {
    auto found = views_.find(&window);
    return found == views_.end() ? nullptr : found->second.get();
}

QMessageBox* DesktopFrontEnd::alertBox() const {
    return alerts_.empty() ? nullptr : alerts_.back().second.get();
}

void DesktopFrontEnd::bringToFront() {
    active_ = true;
    UserInput input;
    input.kind = UserInput::Kind::Activate;
    queue_.push(std::move(input));
}

void DesktopFrontEnd::refresh(const Control& control) {
    if (WindowView* view = control.window ? viewOf(*control.window) : nullptr)
        view->refresh(control);
}

WindowView* DesktopFrontEnd::frontView() const {
    return shown_.empty() ? nullptr : viewOf(*shown_.back());
}

}  // namespace plat::desktop
