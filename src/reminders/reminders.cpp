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
const QString kRemindersUnreadable = QStringLiteral("今日の予定を読み込めませんでした。");

// Seconds since midnight of a start, or -1 for none. A time no day has ("2500") lies past
// every clock reading and is never due.
int secondsOf(const std::optional<store::TimeOfDay>& t) {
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

common::Result<std::vector<store::Appointment>> dueNow(store::Database& db,
                                                       std::chrono::year_month_day today, int now,
                                                       int lead, std::set<Announced>& announced) {
    std::vector<store::Appointment> due;
    if (lead <= 0) return due;
    std::vector<store::Appointment> ofDay;
    try {
        ofDay = store::appointmentsOnDay(db, today);
    } catch (const store::Error&) {
        return common::Status::failure(common::Status::Kind::Database, kRemindersUnreadable);
    }
    const int day = static_cast<int>(std::chrono::sys_days{today}.time_since_epoch().count());
    for (store::Appointment& a : ofDay) {
        const std::optional<store::TimeOfDay>& start = a.first().start;
        const int at = secondsOf(start);
        if (at < 0 || now >= at || now < at - lead * 60) continue;
        if (!announced.insert({a.firstId(), day, start->hour(), start->minute()}).second) continue;
        due.push_back(std::move(a));
    }
    return due;
}

Reminders::Reminders(Session& session, platform::Platform& p, QDBusConnection bus,
                     std::function<int()> lead,
                     std::function<void(std::chrono::year_month_day)> show, const QString& icon,
                     int checkMs, QObject* parent)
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
    const std::chrono::year_month_day today =
        common::normalised(date.year(), date.month(), date.day());
    if (today != day_) {
        day_ = today;
        announced_.clear();
    }
    const int lead = lead_ ? lead_() : 0;
    if (lead <= 0 || !session_.db || !bus_.isConnected()) return;
    const common::Result<std::vector<store::Appointment>> due =
        dueNow(*session_.db, today, p_.clock.secondsSinceMidnight(), lead, announced_);
    // A database that cannot be read now is tried again at the next check; a reminder is no
    // reason for a message box.
    if (!due) return;
    for (const store::Appointment& d : *due) notify(d);
}

void Reminders::notify(const store::Appointment& due) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The title is the summary, plain text for the service; the body holds only the times,
    // which carry no markup.
    const QString body = store::shownTime(due.first().start) + QStringLiteral("～") +
                         store::shownTime(due.first().end);
    call << QStringLiteral("ころもん") << uint(0) << icon_ << due.title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("表示")}
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("kromo")}} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, date = due.first().date](QDBusPendingCallWatcher* w) {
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
