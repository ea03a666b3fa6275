// Deleting the later repetitions of an imported series without an end ends the series: the
// months built afterwards do not bring it back, while other series go on.
#include <gtest/gtest.h>
#include <time.h>

#include <QDateTime>
#include <QTimeZone>

#include "editor/registration.h"
#include "interop/ical.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "view/navigation.h"
#include "view/page.h"

namespace {

using testing_support::Env;

class QuietView : public platform::WebView {
  public:
    QWidget* widget() override { return nullptr; }
    void navigate(const QString&, platform::Scroll) override {}
};

QByteArray weekly(const char* uid, const char* day, const char* title) {
    return QByteArray(
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Google Inc//EN\r\n"
               "BEGIN:VEVENT\r\nUID:") +
           uid + "\r\nDTSTAMP:20261120T000000Z\r\nDTSTART;TZID=Asia/Tokyo:" + day +
           "T100000\r\nDTEND;TZID=Asia/Tokyo:" + day +
           "T110000\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:" + title +
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// How many weekly occurrences from `first` at 10:00 Tokyo time fall in `yyyymm` here.
int weeksIn(QDate first, const QString& yyyymm) {
    int n = 0;
    for (QDate d = first; d.year() < 2033; d = d.addDays(7)) {
        const QDateTime here = QDateTime(d, QTime(10, 0), QTimeZone("Asia/Tokyo"))
                                   .toTimeZone(QTimeZone::systemTimeZone());
        n += here.date().toString("yyyyMM") == yyyymm;
    }
    return n;
}

int rowsTitled(store::Database& db, const QString& title, const QString& yyyymm) {
    int n = 0;
    for (const auto& r : testing_support::rows(db))
        n += r.title == title && r.date.startsWith(yyyymm);
    return n;
}

// The machine's zone, which the import, the editor and the months built later all read.
class SystemZone {
  public:
    explicit SystemZone(const char* zone)
        : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~SystemZone() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

  private:
    QByteArray old_;
    bool had_;
};

class SeriesDeleteTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SeriesDeleteTest, DeletingLaterRepetitionsEndsAnImportedSeriesWithoutEnd) {
    SystemZone machine(GetParam());
    ASSERT_EQ(interop::localZone().id, QString::fromLatin1(GetParam()));
    Env env;
    QuietView view;
    env.platform.webView = &view;
    env.clock.date = QDate(2026, 12, 20);
    env.m.settings.displayPeriod = QStringLiteral("0");
    env.openDatabase(env.makeDatabase());
    store::Database& db = *env.m.db;
    view::prefillCalendar(env.m, 2026, 12);
    interop::ImportOptions o;
    o.today = env.clock.date;
    interop::importCalendar(db, weekly("a@google.com", "20261201", "定例会議"), o);
    interop::importCalendar(db, weekly("b@google.com", "20261203", "ジム"), o);

    // The meeting goes from its first June 2027 occurrence on.
    qint64 june = 0;
    for (const auto& r : testing_support::storedRows(db))
        if (r.row.title == QStringLiteral("定例会議") && r.row.date.startsWith("202706") && !june)
            june = r.id;
    ASSERT_NE(june, 0);
    ASSERT_TRUE(editor::deleteLaterRepetitions(db, june).isOk());
    EXPECT_EQ(rowsTitled(db, "定例会議", "202705"), weeksIn(QDate(2026, 12, 1), "202705"));
    EXPECT_EQ(rowsTitled(db, "定例会議", "202706"), 0);

    EXPECT_TRUE(view::jump(env.m, env.platform, QStringLiteral("20311215")).status.isOk());
    EXPECT_EQ(rowsTitled(db, "定例会議", "203112"), 0);
    EXPECT_EQ(rowsTitled(db, "ジム", "203112"), weeksIn(QDate(2026, 12, 3), "203112"));
}

INSTANTIATE_TEST_SUITE_P(Zones, SeriesDeleteTest,
                         ::testing::Values("Asia/Tokyo", "UTC", "America/New_York"));

}  // namespace
