// Desktop notifications on the session bus (org.freedesktop.Notifications): one posted at a
// time, withdrawn by its id. Clicking it is the person's way back to the utility; where none
// can be shown (no session bus, no notification service), or the one shown goes away unclicked
// (dismissed, expired), the utility is told so at once, and nothing fails.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

namespace plat::desktop {

class Notifier : public QObject {
    Q_OBJECT

  public:
    // chosen: the person clicked the notification; unavailable: a posted one cannot be shown,
    // or was closed without a click.
    Notifier(std::function<void()> chosen, std::function<void()> unavailable);

    // Shows a notification with the text (the application's name when it is empty).
    void post(const QString& text);
    // Withdraws the posted notification, also one whose id the service has not yet answered.
    void withdraw();

  private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

  private:
    void close(std::uint32_t id);

    std::function<void()> chosen_;
    std::function<void()> unavailable_;
    bool listening_ = false;
    std::uint32_t id_ = 0;         // the service's id of the one shown, 0 for none
    std::uint64_t posting_ = 0;    // counts the posts, so that a late answer knows its post
    std::uint64_t withdrawn_ = 0;  // the last post withdrawn
};

}  // namespace plat::desktop
