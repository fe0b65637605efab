// Desktop notifications on the session bus (org.freedesktop.Notifications): one posted at a
// time, withdrawn by its id. Without a session bus or a notification service nothing is
// shown and nothing fails.
#pragma once

#include <QString>
#include <cstdint>

namespace plat::desktop {

class Notifier {
  public:
    // Shows a notification with the text (the application's name when it is empty).
    void post(const QString& text);
    // Withdraws the posted notification, also one whose id the service has not yet answered.
    void withdraw();

  private:
    void close(std::uint32_t id);

    std::uint32_t id_ = 0;         // the service's id of the one shown, 0 for none
    std::uint64_t posting_ = 0;    // counts the posts, so that a late answer knows its post
    std::uint64_t withdrawn_ = 0;  // the last post withdrawn
};

}  // namespace plat::desktop
