// A message bus of the test's own (dbus-daemon), that any user of this machine may connect to,
// and on it, when asked, a stand-in for udisks2: python-dbusmock with the template
// udisks2_stand_in.py, run by Debian's /usr/bin/python3. Everything started is killed when the
// object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_utility.h"

namespace zt::test {

class PrivateBus {
  public:
    PrivateBus();  // starts the bus; started() says whether it did, failure() why not
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return !address_.empty(); }
    const std::string& failure() const { return failure_; }
    const std::string& address() const { return address_; }
    const TempDir& dir() const { return dir_; }

    // Starts the udisks2 stand-in with these template parameters ("record" is set here) and
    // waits, for at most 30 s, until it owns org.freedesktop.UDisks2. False, with failure()
    // saying why, when it did not.
    bool startUdisks(nlohmann::json parameters);
    // The stand-in's objects for a disk at `diskPath` (object zt0) with one partition
    // (`diskPath` + "p1", object zt0p1) holding a file system that is not mounted.
    static nlohmann::json diskWithOneFileSystem(const std::string& diskPath);

    // The stand-in's record so far: "rescan", "mount <object path> uid=<caller> pid=<caller's
    // process> options=...".
    std::vector<std::string> calls() const;

    // Calls the stand-in's Rescan, as the kernel's new partitions would reach udisks2. 0 or a
    // negative errno.
    int rescan() const;

    // Starts python-dbusmock's notification daemon on this bus (as a session bus), its calls
    // logged, and waits, for at most 30 s, until it owns org.freedesktop.Notifications. False,
    // with failure() saying why, when it did not.
    bool startNotifications();
    // The daemon's log so far: one line per call ("<time> Notify ...").
    std::vector<std::string> notificationCalls() const;
    // The daemon's ActionInvoked signal for the notification with this id, as a click on it
    // would send. 0 or a negative errno.
    int clickNotification(std::uint32_t id) const;
    // The daemon's NotificationClosed signal for that id with a reason (1 expired, 2 dismissed
    // by the person, 3 closed by a call). 0 or a negative errno.
    int closeNotification(std::uint32_t id, std::uint32_t reason) const;

  private:
    // Waits until the stand-in just started owns the name; what names it in failure().
    bool awaitStandIn(const char* name, const std::string& what);

    TempDir dir_;
    std::string address_;
    std::string failure_;
    pid_t daemon_ = -1;
    pid_t standIn_ = -1;
};

}  // namespace zt::test
