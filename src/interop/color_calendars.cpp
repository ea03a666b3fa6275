// A run by colours: the account's collection and each calendar bound to colours, in turn.
#include "interop/color_calendars.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace interop::caldav {

namespace {

const QStringList kColors = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                             QStringLiteral("4")};

// The login goes only where the account's collection is.
bool sameServer(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

QUrl asCollection(QUrl u) {
    // Addresses typed with and without the final slash become equal here, which the grouping of
    // colours by calendar relies on.
    if (!u.path().endsWith(QLatin1Char('/'))) u.setPath(u.path() + QLatin1Char('/'));
    return u;
}

// QSet has no fixed order, so sorting makes the choice the same in each run. Text order suffices
// for one-digit colours; an empty set gives a null string.
QString lowest(const QSet<QString>& colors) {
    QStringList sorted(colors.begin(), colors.end());
    sorted.sort();
    return sorted.isEmpty() ? QString() : sorted.front();
}

// "1・3": how a message names a calendar's colours.
QString named(const QSet<QString>& colors) {
    QStringList sorted(colors.begin(), colors.end());
    sorted.sort();
    return sorted.isEmpty() ? QStringLiteral("なし") : sorted.join(QStringLiteral("・"));
}

// Sums only the counts and lists. The caller merges ok, message, stopped and overBudget itself,
// since those are not sums.
void add(Result& total, const Result& r) {
    total.sent += r.sent;
    total.updated += r.updated;
    total.deletedRemote += r.deletedRemote;
    total.received += r.received;
    total.deletedLocal += r.deletedLocal;
    total.moved += r.moved;
    total.conflicts += r.conflicts;
    total.unreadable += r.unreadable;
    total.unsent += r.unsent;
    total.localChanged |= r.localChanged;
    total.failed += r.failed;
    total.failedTitles += r.failedTitles;
    total.missing += r.missing;
    total.missingTitles += r.missingTitles;
    total.serverMs += r.serverMs;
    total.requests += r.requests;
    total.bytes += r.bytes;
}

}  // namespace

// With 2 bound to calendar X and 3 kept local, the account's collection gets Here for 1, Elsewhere
// for 2 and Local for 3; X gets Elsewhere, Here and Local.
Place placeOf(const CalendarColors& c, const QString& flag) {
    if (c.own.contains(flag)) return Place::Here;
    if (c.local.contains(flag)) return Place::Local;
    // A colour no writer of ours makes stays with the account's collection.
    if (!kColors.contains(flag)) return c.isDefault ? Place::Here : Place::Elsewhere;
    return Place::Elsewhere;
}

// Slot 0 of the array is never read: colour c sits at index c, but at c - 1 in kColors.
std::vector<ColorBinding> colorBindings(const std::array<QString, 5>& colors) {
    std::vector<ColorBinding> out;
    for (int c = 1; c <= 4; ++c) {
        const QString value = colors[std::size_t(c)].trimmed();
        // No binding at all means the colour stays with the account's collection, unlike "none",
        // which yields a binding with an empty address.
        if (value.isEmpty()) continue;
        // "none", as param.ini keeps a colour that stays here (settings::kNoCalendar).
        if (value == QLatin1String("none"))
            out.push_back({kColors[c - 1], QUrl()});
        else
            out.push_back({kColors[c - 1], asCollection(QUrl(value))});
    }
    return out;
}

bool byColors(store::Database& db, const Account& account) {
    if (!account.bindings.empty()) return true;
    // The nine characters include the trailing space, so the plain "readonly" entry does not
    // match. A match means an earlier run went by colours, and the run must do so again even with
    // no bindings left.
    return !db.openRecordset(QStringLiteral("SELECT 1 FROM 同期情報 WHERE substr(項目, 1, 9) = "
                                            "'readonly ' LIMIT 1 ;"))
                .empty();
}

Result synchroniseByColors(store::Database& db, const Account& account, const Options& options) {
    struct Calendar {
        QUrl url;
        CalendarColors colors;
    };
    const QUrl home = asCollection(account.collection);
    QSet<QString> local, away;
    std::vector<Calendar> others;  // in the order of their first colour
    for (const ColorBinding& b : account.bindings) {
        if (!kColors.contains(b.color)) continue;
        if (b.calendar.isEmpty()) {
            local.insert(b.color);
            // Also counted as away, so that the account's collection does not claim the colour as
            // its own.
            away.insert(b.color);
            continue;
        }
        const QUrl url = asCollection(b.calendar);
        // Bound to the account's own collection: skipped before it is marked away, so the colour
        // stays among homeColors and the collection is not run twice.
        if (url.adjusted(QUrl::StripTrailingSlash) == home.adjusted(QUrl::StripTrailingSlash))
            continue;
        away.insert(b.color);
        // Colours sharing an address share one entry, so 2 and 4 bound to the same calendar give a
        // single run owning both.
        auto it = std::find_if(others.begin(), others.end(),
                               [&](const Calendar& c) { return c.url == url; });
        if (it == others.end()) it = others.insert(others.end(), {url, {}});
        it->colors.own.insert(b.color);
    }
    std::vector<Calendar> calendars;
    QSet<QString> homeColors(kColors.begin(), kColors.end());
    homeColors.subtract(away);
    // Always present and first, even when all four colours are bound away and homeColors is empty:
    // flags outside 1 to 4 still belong here.
    calendars.push_back({home, {true, homeColors, local, lowest(homeColors)}});
    for (Calendar& c : others) {
        // Filled in only now because a later binding could still have added to the local colours.
        c.colors.local = local;
        c.colors.pulledColor = lowest(c.colors.own);
        calendars.push_back(c);
    }

    Result total;
    total.ok = true;
    QStringList messages;
    QString only;
    // The run's bounds are for all its calendars together.
    const QDeadlineTimer runEnds(options.runTimeMs);
    for (const Calendar& c : calendars) {
        Options each = options;
        // Each calendar gets what the earlier ones left: of 900000 ms, a first calendar taking
        // 200000 leaves 700000. The bytes are reckoned likewise from the total so far.
        each.runTimeMs = static_cast<int>(runEnds.remainingTime());
        each.runBytes = options.runBytes - total.bytes;
        const QString name =
            QStringLiteral("カレンダー %1（色 %2）")
                .arg(c.url.toDisplayString(QUrl::RemoveUserInfo), named(c.colors.own));
        Result r;
        // No request is sent for this calendar; r.ok stays false, which fails the whole run, yet
        // the calendars after it still get their turn.
        if (!sameServer(c.url, home)) {
            r.message = QStringLiteral(
                "同期しませんでした: 「同期の設定」のアドレスとは別のサーバーにあります。");
        } else {
            Account one = account;
            one.collection = c.url;
            one.bindings.clear();
            r = synchroniseCalendar(db, one, each, c.colors);
        }
        add(total, r);
        total.ok &= r.ok;
        messages << name + QStringLiteral(": ") + r.message;
        only = r.message;
        // Told to stop: the calendars after this one wait for the next run, and the run is
        // stopped, not failed.
        if (r.stopped || r.overBudget) {
            total.stopped = r.stopped;
            total.overBudget = r.overBudget;
            break;
        }
    }
    // One calendar, as before colours were bound: its message as it always read.
    total.message = messages.size() == 1 ? only : messages.join(QLatin1Char('\n'));
    return total;
}

}  // namespace interop::caldav
