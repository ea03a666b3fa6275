// The tests' notification service.
#include "notification_service.h"

#include <QDBusMessage>

namespace testing_support {

bool NotificationService::registerOn(QDBusConnection bus) {
    bus_ = bus;
    return bus_.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
           bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                               QDBusConnection::ExportAllSlots);
}

void NotificationService::invoke(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << action;
    bus_.send(signal);
}

uint NotificationService::Notify(const QString& appName, uint, const QString& icon,
                                 const QString& summary, const QString& body,
                                 const QStringList& actions, const QVariantMap& hints,
                                 int timeout) {
    received.push_back({next_, appName, icon, summary, body, actions, hints, timeout});
    return next_++;
}

// Answered in the order of the calls, so a test calls it to know that a Notify sent before it
// has been recorded.
QStringList NotificationService::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

}  // namespace testing_support
