// The desktop front-end's notifications, against python-dbusmock's notification daemon on a
// private bus given to Qt as the session bus: the text posted, the notification withdrawn by
// the id the daemon gave (also when withdrawn before the answer came), and a click on it
// bringing the utility to the front.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "desktop/desktop_front_end.h"
#include "desktop_sanitizer_suppressions.h"
#include "front_end.h"
#include "support/private_bus.h"

namespace {

using plat::UserInput;
using plat::desktop::DesktopFrontEnd;
using Kind = UserInput::Kind;

// One bus and daemon for the whole run: Qt connects to the session bus once per process.
class Notifications : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        bus_ = new zt::test::PrivateBus;
        ASSERT_TRUE(bus_->started()) << bus_->failure();
        ASSERT_TRUE(bus_->startNotifications()) << bus_->failure();
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "desktop_notification_test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        QApplication::setApplicationDisplayName("Zantrel Unlock");
        frontEnd_ = new DesktopFrontEnd;
    }
    static void TearDownTestSuite() {
        delete bus_;  // (the front-end and Qt stay until the process ends)
    }
    void SetUp() override { seen_ = bus_->notificationCalls().size(); }

    // The daemon's calls since the test began, after letting the front-end run for a moment;
    // the activations it reported meanwhile are counted.
    std::vector<std::string> calls() {
        for (int i = 0; i < 10; ++i) {
            UserInput input = frontEnd_->nextInput(plat::clock().now() + 20'000'000);
            if (input.kind == Kind::Activate)
                ++activations_;
        }
        std::vector<std::string> all = bus_->notificationCalls();
        return std::vector<std::string>(all.begin() + long(seen_), all.end());
    }
    // The id the daemon gives the next notification: it counts them from 1.
    static std::uint32_t nextId() {
        std::vector<std::string> all = bus_->notificationCalls();
        return std::uint32_t(std::count_if(all.begin(), all.end(),
                                           [](const std::string& line) {
                                               return line.find(" Notify ") != std::string::npos;
                                           })) +
               1;
    }
    static bool contains(const std::vector<std::string>& lines, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }

    static zt::test::PrivateBus* bus_;
    static DesktopFrontEnd* frontEnd_;
    std::size_t seen_ = 0;
    int activations_ = 0;
};

zt::test::PrivateBus* Notifications::bus_ = nullptr;
DesktopFrontEnd* Notifications::frontEnd_ = nullptr;

TEST_F(Notifications, CarryTheTextAndAreWithdrawnByTheirId) {
    std::uint32_t id = nextId();
    frontEnd_->notificationPosted("Zantrel Unlock has finished erasing the drive.");
    std::vector<std::string> posted = calls();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted[0].find(" Notify \"Zantrel Unlock\" 0 "), std::string::npos) << posted[0];
    EXPECT_NE(posted[0].find("\"Zantrel Unlock has finished erasing the drive.\""),
              std::string::npos)
        << posted[0];
    EXPECT_NE(posted[0].find("\"default\""), std::string::npos) << "clicking it is an action";
    frontEnd_->notificationRemoved();
    std::vector<std::string> all = calls();
    EXPECT_TRUE(contains(all, "CloseNotification " + std::to_string(id))) << all.back();
    EXPECT_EQ(activations_, 0) << "posting and withdrawing bring nothing to the front";
}

TEST_F(Notifications, WithoutTextTheApplicationsNameIsShown) {
    frontEnd_->notificationPosted("");
    std::vector<std::string> posted = calls();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted[0].find("\"dialog-information\" \"Zantrel Unlock\""), std::string::npos)
        << posted[0];
    frontEnd_->notificationRemoved();
    calls();
}

TEST_F(Notifications, OneWithdrawnBeforeTheDaemonAnsweredIsClosedWhenItAnswers) {
    std::uint32_t id = nextId();
    frontEnd_->notificationPosted("soon gone");
    frontEnd_->notificationRemoved();  // the daemon's answer has not been read yet
    std::vector<std::string> all = calls();
    EXPECT_TRUE(contains(all, "CloseNotification " + std::to_string(id)))
        << (all.empty() ? "no calls" : all.back());
    EXPECT_EQ(activations_, 0);
}

TEST_F(Notifications, AClickOnItBringsTheUtilityToTheFrontAClickOnAnotherDoesNot) {
    std::uint32_t id = nextId();
    frontEnd_->notificationPosted("click me");
    calls();
    ASSERT_EQ(bus_->clickNotification(id + 1000), 0);
    calls();
    EXPECT_EQ(activations_, 0) << "another program's notification";
    ASSERT_EQ(bus_->clickNotification(id), 0);
    calls();
    EXPECT_EQ(activations_, 1);
    frontEnd_->notificationRemoved();
    calls();
}

// Dismissed or expired unclicked, the notification leaves the person no way back: the utility
// comes to the front at once. Another program's closing, or the utility's own withdrawal, does
// not bring it. (One test for both reasons: the suite's Qt application exists once.)
TEST_F(Notifications, ClosedUnclickedItBringsTheUtilityToTheFront) {
    for (std::uint32_t reason : {1u /* expired */, 2u /* dismissed by the person */}) {
        SCOPED_TRACE(reason);
        activations_ = 0;
        std::uint32_t id = nextId();
        frontEnd_->notificationPosted("the erase has ended");
        calls();
        ASSERT_EQ(bus_->closeNotification(id + 1000, reason), 0);
        calls();
        EXPECT_EQ(activations_, 0) << "another program's notification";
        ASSERT_EQ(bus_->closeNotification(id, reason), 0);
        calls();
        EXPECT_EQ(activations_, 1);
        frontEnd_->notificationRemoved();
        calls();
        EXPECT_EQ(activations_, 1);
    }
}

TEST_F(Notifications, WithdrawnByTheUtilityItDoesNotBringItBack) {
    std::uint32_t id = nextId();
    frontEnd_->notificationPosted("withdrawn");
    calls();
    frontEnd_->notificationRemoved();
    calls();
    // The daemon answers a CloseNotification with the signal, reason 3.
    ASSERT_EQ(bus_->closeNotification(id, 3), 0);
    calls();
    EXPECT_EQ(activations_, 0);
}

}  // namespace
