// A subscribed calendar's file of any bytes read as a refresh reads it, before any row is written,
// and the same bytes read as a calendar server's object is read.
#include <libical/ical.h>

#include "common/date.h"
#include "fuzz/entries.h"
#include "fuzz/support.h"
#include "interop/ical_reader.h"
#include "interop/subscription.h"

namespace fuzz {

bool subscriptionRead(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QString why;
        const interop::Component object = interop::readCalendarObject(bytes, &why);
        if (object) {
            check(icalcomponent_isa(object.get()) == ICAL_VCALENDAR_COMPONENT,
                  "a server's object is read as one calendar");
            char* text = icalcomponent_as_ical_string_r(object.get());
            check(text != nullptr, "a calendar read can be written again");
            free(text);
        } else {
            check(!why.isEmpty(), "an object that cannot be read says why");
        }
    }
    interop::subscription::Options o;
    o.zoneId = QStringLiteral("America/New_York");
    o.today = QDate(2024, 1, 7);
    o.cap = 5000;
    QStringList unreadable;
    const common::Result<std::vector<store::AppointmentRow>> read = interop::subscription::readRows(
        bytes, QStringLiteral("3"), QDate(2024, 12, 31), o, unreadable);
    if (!read) {
        check(read.status().kind() == common::Status::Kind::Io, "a refused file is no calendar");
        check(!read.status().message().isEmpty(), "a refused file says why");
        return false;
    }
    const std::vector<store::AppointmentRow>& rows = *read;
    check(!rows.empty() || unreadable.isEmpty(), "a file of unreadable events is refused");
    for (const QString& reason : unreadable)
        check(reason.startsWith(QStringLiteral("「")), "a reason names its event");
    check(static_cast<int>(rows.size()) <= o.cap, "no more rows than the cap");
    for (const store::AppointmentRow& r : rows) {
        check(r.flag == QStringLiteral("3"), "every row takes the subscription's colour");
        check(common::parseDateKey(r.date).has_value(), "a row's day is a real day");
        check(r.start.size() == 4 && r.end.size() == 4 && r.start <= r.end,
              "a row's times are TimeKeys in order");
        check(!r.title.isEmpty() && !r.remarks.isEmpty(), "title and remarks are never empty");
        // Remarks come from a DESCRIPTION and a LOCATION, each one line within its bound.
        check(r.remarks.size() <= 2 * interop::kMaxLineBytes + 16, "remarks within the bounds");
    }
    return !rows.empty();
}

}  // namespace fuzz
