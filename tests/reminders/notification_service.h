// A notification service of the tests' own: it takes org.freedesktop.Notifications on a bus
// the test started, records every Notify call and can send ActionInvoked as a click would.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace testing_support {

struct Notification {
    uint id = 0;
    QString appName, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    // Registers on `bus`; false when the name or the object could not be taken.
    bool registerOn(QDBusConnection bus);
    // Emits ActionInvoked(id, action) from the service, as the desktop does on a click.
    void invoke(uint id, const QString& action);

    std::vector<Notification> received;

  public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();

  private:
    QDBusConnection bus_{QString()};
    uint next_ = 1;
};

}  // namespace testing_support
