// Reminders: each appointment of today is announced once, a chosen number of minutes before
// it starts, as a desktop notification (the freedesktop Notifications service over D-Bus).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "common/status.h"
#include "platform/platform.h"
#include "settings/session.h"
#include "store/appointment.h"
#include "store/database.h"

class QTimer;

namespace reminders {

// The minutes of a stored choice of the 通知 list: "0" none, "1" to "5" for 5, 10, 15, 30 and
// 60 minutes. Any other text (a missing key included) is none.
int leadMinutes(const QString& choice);

// The items of the 通知 list, by index (the stored choice).
QStringList choiceCaptions();

// A row announced: its ID, its day and its start (hour and minute), so that a row moved to
// another time is announced again at its new time.
struct Announced {
    qint64 id;
    int day;  // days since 1970-01-01
    int hour, minute;
    friend auto operator<=>(const Announced&, const Announced&) = default;
};

// The appointments of `today` (each the one row of that day) whose start lies at most `lead`
// minutes after `now` (seconds since midnight) and not before it, leaving out those in
// `announced`, to which the ones returned are added. A row whose start is none is never due;
// a deleted row is simply not found. The failure of the query is of kind Database.
common::Result<std::vector<store::Appointment>> dueNow(store::Database& db,
                                                       std::chrono::year_month_day today, int now,
                                                       int lead, std::set<Announced>& announced);

// Watches the clock while the program runs and sends the notifications. Without a bus or a
// notification service nothing is shown and nothing is reported.
class Reminders : public QObject {
    Q_OBJECT
  public:
    // `lead` gives the minutes chosen now (read at every check); `show` brings the main window
    // forward on a day when the user clicks a notification. `icon` is the
    // notification's app_icon.
    Reminders(Session& session, platform::Platform& p, QDBusConnection bus,
              std::function<int()> lead, std::function<void(std::chrono::year_month_day date)> show,
              const QString& icon, int checkMs = 1000, QObject* parent = nullptr);

    // One check of the clock; the timer calls it every `checkMs`.
    void check();

  private Q_SLOTS:
    // QDBusConnection::connect takes a slot by its signature only.
    void actionInvoked(uint id, const QString& action);

  private:
    void notify(const store::Appointment& due);

    Session& session_;
    platform::Platform& p_;
    QDBusConnection bus_;
    std::function<int()> lead_;
    std::function<void(std::chrono::year_month_day)> show_;
    QString icon_;
    QTimer* timer_;
    std::set<Announced> announced_;
    std::chrono::year_month_day day_;  // the day `announced_` belongs to
    // notification ID given by the service → its day
    std::map<uint, std::chrono::year_month_day> shownDates_;
};

}  // namespace reminders
