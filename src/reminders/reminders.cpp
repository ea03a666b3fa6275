// Reminders: a check of today's rows against the clock, and the Notify call of the
// freedesktop Notifications service, never waited on.
#include "reminders/reminders.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include "common/date.h"
#include "store/schedule.h"

namespace reminders {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Seconds since midnight of a stored time, or -1 for a text that is none. A time no day has
// ("2500") lies past every clock reading and is never due.
int secondsOf(const QString& key) {
    const std::optional<store::TimeOfDay> t = store::TimeOfDay::parse(key);
    return t ? t->minutes() * 60 : -1;
}

}  // namespace

int leadMinutes(const QString& choice) {
    static const int kMinutes[] = {0, 5, 10, 15, 30, 60};
    if (choice.size() != 1 || choice[0] < QLatin1Char('0') || choice[0] > QLatin1Char('5'))
        return 0;
    return kMinutes[choice[0].unicode() - '0'];
}

QStringList choiceCaptions() {
    return {QStringLiteral("なし"),   QStringLiteral("5分前"),  QStringLiteral("10分前"),
            QStringLiteral("15分前"), QStringLiteral("30分前"), QStringLiteral("1時間前")};
}

std::vector<store::StoredRow> dueNow(store::Database& db, const QString& today, int now, int lead,
                                     std::set<QString>& announced) {
    std::vector<store::StoredRow> due;
    if (lead <= 0) return due;
    for (store::StoredRow& r : store::rowsOfDay(db, today)) {
        const int at = secondsOf(r.row.start);
        if (at < 0 || now >= at || now < at - lead * 60) continue;
        const QString key =
            QString::number(r.id) + QLatin1Char(' ') + today + QLatin1Char(' ') + r.row.start;
        if (!announced.insert(key).second) continue;
        due.push_back(std::move(r));
    }
    return due;
}

Reminders::Reminders(Session& session, platform::Platform& p, QDBusConnection bus,
                     std::function<int()> lead, std::function<void(const QString&)> show,
                     const QString& icon, int checkMs, QObject* parent)
    : QObject(parent),
      session_(session),
      p_(p),
      bus_(std::move(bus)),
      lead_(std::move(lead)),
      show_(std::move(show)),
      icon_(icon),
      timer_(new QTimer(this)) {
    if (bus_.isConnected())
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
    connect(timer_, &QTimer::timeout, this, &Reminders::check);
    timer_->start(checkMs);
}

void Reminders::check() {
    const QDate date = p_.clock.today();
    const QString today = common::dateKey(date.year(), date.month(), date.day());
    if (today != day_) {
        day_ = today;
        announced_.clear();
    }
    const int lead = lead_ ? lead_() : 0;
    if (lead <= 0 || !session_.db || !bus_.isConnected()) return;
    std::vector<store::StoredRow> due;
    try {
        due = dueNow(*session_.db, today, p_.clock.secondsSinceMidnight(), lead, announced_);
    } catch (const store::Error&) {
        // A database that cannot be read now is tried again at the next check; a reminder
        // is no reason for a message box.
        return;
    }
    for (const store::StoredRow& d : due) notify(d);
}

void Reminders::notify(const store::StoredRow& due) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The title is the summary, plain text for the service; the body holds only the times,
    // which carry no markup.
    const QString body = store::TimeOfDay::shown(due.row.start) + QStringLiteral("～") +
                         store::TimeOfDay::shown(due.row.end);
    call << QStringLiteral("ころもん") << uint(0) << icon_ << due.row.title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("表示")}
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("kromo")}} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, date = due.row.date](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<uint> reply = *w;
                if (!reply.isError()) shownDates_[reply.value()] = date;
                w->deleteLater();
            });
}

void Reminders::actionInvoked(uint id, const QString& action) {
    const auto it = shownDates_.find(id);
    if (it == shownDates_.end() || action != QStringLiteral("default") || !show_) return;
    show_(it->second);
}

}  // namespace reminders
