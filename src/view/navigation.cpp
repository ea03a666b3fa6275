// The step buttons, ■, Jump and the auto-refresh of the main window, and the link routing of
// the web view's document-complete event.
#include "view/navigation.h"

#include <QUrl>
#include <algorithm>

#include "common/date.h"
#include "store/schedule.h"
#include "view/page.h"

namespace view {

namespace {

// A setting read as a number the way the old settings were read: leading blanks skipped,
// then the leading decimal digits; no digits at all reads as 0.
long long leadingNumber(const QString& text) {
    const QString t = text.trimmed();
    long long n = 0;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        n = n * 10 + (c.unicode() - u'0');
        if (n > 1000000000LL) break;  // far beyond any interval; only "is it 0" matters
    }
    return n;
}

}  // namespace

int periodLength(const QString& period) {
    if (period == QLatin1String("0")) return 7;
    if (period == QLatin1String("1")) return 15;
    if (period == QLatin1String("2")) return 30;
    if (period == QLatin1String("3")) return 60;
    if (period == QLatin1String("4")) return 90;
    return 7;
}

ViewDate stepped(ViewDate from, int n) {
    return common::toViewDate(common::normalised(from.year, from.month, from.day + n));
}

ViewDate periodShowing(ViewDate shown, int length, ViewDate day) {
    using std::chrono::sys_days;
    const sys_days first{common::normalised(shown.year, shown.month, shown.day)};
    const sys_days d{common::normalised(day.year, day.month, day.day)};
    if (d >= first && d < first + std::chrono::days{length}) return shown;
    return day;
}

EditorRequest newAppointment(ViewDate shown, int length, const QString& lastClicked) {
    const QString insert = QStringLiteral("Insert");
    if (const auto clicked = common::parseDateKey(lastClicked);
        clicked && periodShowing(shown, length, common::toViewDate(*clicked)) == shown)
        return {insert, lastClicked};
    return {insert, common::dateKey(shown.year, shown.month, shown.day)};
}

PageOutcome stepBy(Session& session, platform::Platform& p, int n) {
    session.viewDate = stepped(session.viewDate, n);
    return writePage(session, p);
}

PageOutcome today(Session& session, platform::Platform& p) {
    const QDate d = p.clock.today();
    session.viewDate =
        ViewDate{static_cast<std::int16_t>(d.year()), static_cast<std::int16_t>(d.month()),
                 static_cast<std::int16_t>(d.day())};
    return writePage(session, p);
}

PageOutcome jump(Session& session, platform::Platform& p, const QString& text) {
    // Only a DateKey-shaped text moves the view; a text such as 2024/1/1 would read as
    // nonsense numbers, so it is ignored like a text of the wrong length.
    if (text.size() != 8 || !common::isDigits(text)) return {};
    // Stored as typed (month 13, day 45 allowed): the page normalises the days it forms.
    session.viewDate = ViewDate{static_cast<std::int16_t>(text.left(4).toInt()),
                                static_cast<std::int16_t>(text.mid(4, 2).toInt()),
                                static_cast<std::int16_t>(text.mid(6, 2).toInt())};
    return writePage(session, p);
}

PageOutcome showFrom(Session& session, platform::Platform& p, std::chrono::year_month_day date) {
    session.viewDate = common::toViewDate(date);
    return writePage(session, p);
}

PageOutcome refreshIfDue(Session& session, platform::Platform& p) {
    if (leadingNumber(session.settings.refreshInterval) == 0) return {};
    // Without a database there is no page to rebuild.
    if (!session.db) return {};
    const int now = p.clock.secondsSinceMidnight();
    if (now < session.refreshStamp)
        session.refreshStamp -= 86400;  // midnight has passed since the stamp
    if (now - session.refreshStamp > session.settings.refreshSeconds) {
        // The user may be reading further down the page: the refresh leaves it there.
        PageOutcome outcome = writePage(session, p, platform::Scroll::Keep);
        // Read again: a rebuild that took seconds must not make the next one come early.
        session.refreshStamp = p.clock.secondsSinceMidnight();
        return outcome;
    }
    return {};
}

std::optional<int> refreshWait(const Session& session, int now) {
    if (session.settings.refreshSeconds <= 0 ||
        leadingNumber(session.settings.refreshInterval) == 0)
        return std::nullopt;
    int stamp = session.refreshStamp;
    if (now < stamp) stamp -= 86400;  // midnight has passed since the stamp
    // refreshIfDue rebuilds once more than refreshSeconds whole seconds have passed.
    const long long due = static_cast<long long>(stamp) + session.settings.refreshSeconds + 1;
    return static_cast<int>(std::max(0LL, due - now) * 1000);
}

std::optional<EditorRequest> route(Session& session, const QString& address) {
    const qsizetype mark = address.indexOf(QLatin1Char('?'));
    if (mark < 0) return std::nullopt;
    // The view reports its address in URL form, where a typed space or a Japanese letter of
    // a crafted link may stand percent-encoded; judge the text the link really carries.
    const QString query = QUrl::fromPercentEncoding(address.mid(mark + 1).toUtf8());

    if (query.startsWith(QLatin1String("ID"))) {
        // The key comes from an address, not from the page alone: only a whole number is
        // looked up, and only as a bound value.
        // A converted Jet file whose AutoNumber was random holds negative IDs, so a minus
        // sign may lead the digits.
        const QString key = query.mid(3);
        const bool negative = key.startsWith(QLatin1Char('-'));
        if (!common::isDigits(negative ? key.mid(1) : key)) return std::nullopt;
        bool ok = false;
        const qint64 id = key.toLongLong(&ok);
        if (!ok || !session.db) return std::nullopt;
        try {
            if (!store::readRow(*session.db, id))
                return std::nullopt;  // deleted since the page was built
        } catch (const store::Error&) {
            return std::nullopt;
        }
        return EditorRequest{QStringLiteral("Update"), QString::number(id)};
    }
    if (query.startsWith(QLatin1String("DATE"))) {
        const QString key = query.mid(5);
        if (key.size() != 8 || !common::isDigits(key)) return std::nullopt;
        return EditorRequest{QStringLiteral("Insert"), key};
    }
    return std::nullopt;
}

}  // namespace view
