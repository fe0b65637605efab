#include "desktop/notifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace plat::desktop {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

Notifier::Notifier(std::function<void()> chosen, std::function<void()> unavailable)
    : chosen_(std::move(chosen)), unavailable_(std::move(unavailable)) {}

void Notifier::post(const QString& text) {
    withdraw();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        unavailable_();
        return;
    }
    if (!listening_)
        listening_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(onActionInvoked(uint, QString))) &&
                     bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"),
                                 this, SLOT(onNotificationClosed(uint, uint)));
    QString name = QApplication::applicationDisplayName();
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    // The "default" action is a click on the notification itself.
    notify << name << quint32(0) << QStringLiteral("dialog-information")
           << (text.isEmpty() ? name : text) << QString()
           << QStringList{QStringLiteral("default"), name}
           << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
                          {QStringLiteral("desktop-entry"), QApplication::desktopFileName()}}
           << qint32(-1);
    std::uint64_t post = ++posting_;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [this, post](QDBusPendingCallWatcher* done) {
                         QDBusPendingReply<quint32> reply = *done;
                         done->deleteLater();
                         if (reply.isError()) {
                             if (post > withdrawn_)
                                 unavailable_();  // no notification service: nothing shown
                             return;
                         }
                         if (post <= withdrawn_)
                             close(reply.value());  // withdrawn before the answer came
                         else
                             id_ = reply.value();
                     });
}

void Notifier::onActionInvoked(uint id, const QString&) {
    if (id != 0 && id == id_)
        chosen_();
}

// Closed by anyone but this utility (which forgets the id before it closes one): dismissed by
// the person or expired. Nothing is left to click then, so the utility comes back now.
void Notifier::onNotificationClosed(uint id, uint) {
    if (id != 0 && id == id_) {
        id_ = 0;
        unavailable_();
    }
}

void Notifier::withdraw() {
    withdrawn_ = posting_;
    if (id_ != 0)
        close(id_);
    id_ = 0;
}

void Notifier::close(std::uint32_t id) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << quint32(id);
    bus.asyncCall(message);
}

}  // namespace plat::desktop
