// An appointment that is one occurrence of a series says so in the editor, with the series'
// rule in words, instead of showing 「繰り返し設定」 at なし: imported series (with or without
// an end, the months built later included) and the events of the synchronised calendar.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <optional>

#include "editor/appointment_window.h"
#include "interop/ical.h"
#include "interop/sync_state.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "view/navigation.h"
#include "view/page.h"

namespace {

using testing_support::Env;
using testing_support::FakeWebView;

QByteArray event(const char* uid, const QByteArray& repeats) {
    return QByteArray(
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:") +
           uid +
           "\r\nDTSTAMP:20270101T000000Z\r\nDTSTART;TZID=Asia/Tokyo:20270105T100000\r\n"
           "DTEND;TZID=Asia/Tokyo:20270105T103000\r\n" +
           repeats + "SUMMARY:定例\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

class SeriesOccurrenceTest : public ::testing::TestWithParam<const char*> {
  public:
    void SetUp() override {
        env.clock.date = QDate(2027, 1, 4);
        env.openDatabase(env.makeDatabase());
        env.m.viewDate = ViewDate{2027, 1, 4};
        webView = std::make_unique<FakeWebView>(&webHost);
        env.platform.webView = webView.get();
        view::prefillCalendar(env.m, 2027, 1);
    }
    void TearDown() override { delete form; }

    // Opens the row `id` as a click on it does.
    AppointmentWindow& open(qint64 id) {
        delete form;
        form = new AppointmentWindow(env.m, env.platform,
                                     EditorRequest{QStringLiteral("Update"), QString::number(id)},
                                     &mainWindow);
        form->show();
        return *form;
    }
    template <class T>
    T* get(const QString& name) {
        return testing_support::control<T>(form.data(), name);
    }
    // What the repetition box says: the series' words, or the kind chosen.
    QString repetitionShown() {
        QLabel* series = get<QLabel>(QStringLiteral("seriesLabel"));
        QString chosen;
        for (int i = 0; i < 5; ++i)
            if (get<QRadioButton>(QStringLiteral("repetitionOptions(%1)").arg(i))->isChecked())
                chosen += QString::number(i);
        return (series->isVisible() ? series->text() : QString()) + QLatin1Char('|') + chosen;
    }
    qint64 firstRowTitled(const QString& title, const QString& yyyymm = {}) {
        for (const auto& r : testing_support::storedRows(*env.m.db))
            if (r.row.title == title && r.row.date.startsWith(yyyymm)) return r.id;
        return 0;
    }
    interop::ImportOptions options() {
        interop::ImportOptions o;
        o.zoneId = QString::fromLatin1(GetParam());
        o.today = env.clock.date;
        return o;
    }

    Env env;
    QWidget mainWindow;
    QWidget webHost;
    std::unique_ptr<FakeWebView> webView;
    QPointer<AppointmentWindow> form;
};

TEST_P(SeriesOccurrenceTest, AnImportedOccurrenceNamesItsSeries) {
    const struct {
        const char* name;
        const char* repeats;
        const char* shown;  // the series' words, "|", and the repetition kind chosen
    } cases[] = {
        {"daily", "RRULE:FREQ=DAILY;COUNT=5\r\n", "毎日の繰り返しの 1 回|"},
        {"every 3 days", "RRULE:FREQ=DAILY;INTERVAL=3;COUNT=5\r\n", "3日毎の繰り返しの 1 回|"},
        {"weekly", "RRULE:FREQ=WEEKLY;COUNT=5\r\n", "毎週の繰り返しの 1 回|"},
        {"weekly without end", "RRULE:FREQ=WEEKLY\r\n", "毎週の繰り返しの 1 回|"},
        {"every 2 weeks", "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=5\r\n", "2週毎の繰り返しの 1 回|"},
        {"monthly", "RRULE:FREQ=MONTHLY;COUNT=3\r\n", "毎月の繰り返しの 1 回|"},
        {"every 3 months", "RRULE:FREQ=MONTHLY;INTERVAL=3;COUNT=3\r\n",
         "3か月毎の繰り返しの 1 回|"},
        {"yearly", "RRULE:FREQ=YEARLY;COUNT=2\r\n", "毎年の繰り返しの 1 回|"},
        {"every 2 years", "RRULE:FREQ=YEARLY;INTERVAL=2;COUNT=2\r\n", "2年毎の繰り返しの 1 回|"},
        {"hourly", "RRULE:FREQ=HOURLY;COUNT=3\r\n", "繰り返しの 1 回|"},
        {"listed days", "RDATE;TZID=Asia/Tokyo:20270112T100000\r\n", "繰り返しの 1 回|"},
        {"no rule", "", "|4"},
    };
    int n = 0;
    for (const auto& c : cases) {
        env.m.db->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        const QByteArray uid = "s" + QByteArray::number(++n) + "@example.com";
        interop::importCalendar(*env.m.db, event(uid.constData(), c.repeats), options());
        const qint64 id = firstRowTitled(QStringLiteral("定例"));
        ASSERT_NE(id, 0) << c.name;
        open(id);
        EXPECT_EQ(repetitionShown(), QString::fromUtf8(c.shown)) << c.name;
        // The words fit beside the count list, inside the box round the repetition settings.
        QLabel* words = get<QLabel>(QStringLiteral("seriesLabel"));
        EXPECT_LE(words->sizeHint().width(), words->width()) << c.name;
        EXPECT_LT(words->geometry().right(),
                  get<QWidget>(QStringLiteral("boxLine5"))->geometry().left())
            << c.name;
        // In 情報更新 a repetition chosen is one of its own: なし is chosen, the words stay.
        QTest::mouseClick(get<QPushButton>(QStringLiteral("editButton")), Qt::LeftButton);
        EXPECT_TRUE(get<QRadioButton>(QStringLiteral("repetitionOptions(4)"))->isChecked())
            << c.name;
        EXPECT_EQ(get<QLabel>(QStringLiteral("seriesLabel"))->isVisible(),
                  QString::fromUtf8(c.shown).front() != QLatin1Char('|'))
            << c.name;
    }

    // A month built later brings the series' rows with it, and they say so too.
    EXPECT_TRUE(view::jump(env.m, env.platform, QStringLiteral("20311215")).status.isOk());
    const qint64 later = firstRowTitled(QStringLiteral("定例"), QStringLiteral("203112"));
    ASSERT_NE(later, 0);
    open(later);
    EXPECT_EQ(repetitionShown(), QStringLiteral("毎週の繰り返しの 1 回|"));
}

// A row of the synchronised calendar's repeating event is an occurrence of that event; one of
// its events without a rule, and a repetition registered here, are appointments of their own.
TEST_P(SeriesOccurrenceTest, ASynchronisedOccurrenceNamesItsEventsRule) {
    store::Database& db = *env.m.db;
    const qint64 series =
        testing_support::addAppointment(db, {"20270105", "1000", "1030", "定例", " ", "1"});
    const qint64 single =
        testing_support::addAppointment(db, {"20270106", "1000", "1030", "単発", " ", "1"});
    const qint64 local =
        testing_support::addAppointment(db, {"20270107", "1000", "1030", "手元", " ", "1"});
    db.execute(QStringLiteral("INSERT INTO 同期予定 (href, uid, etag, ics) VALUES (?,?,?,?) ;"),
               {QStringLiteral("/cal/a.ics"), QStringLiteral("a"), QStringLiteral("\"1\""),
                QString::fromUtf8(event("a", "RRULE:FREQ=MONTHLY;INTERVAL=2\r\n"))});
    db.execute(QStringLiteral("INSERT INTO 同期予定 (href, uid, etag, ics) VALUES (?,?,?,?) ;"),
               {QStringLiteral("/cal/b.ics"), QStringLiteral("b"), QStringLiteral("\"1\""),
                QString::fromUtf8(event("b", ""))});
    interop::caldav::linkRow(db, series, QStringLiteral("/cal/a.ics"),
                             QStringLiteral("RECURRENCE-ID;TZID=Asia/Tokyo:20270105T100000"));
    interop::caldav::linkRow(db, single, QStringLiteral("/cal/b.ics"), QString());

    open(series);
    EXPECT_EQ(repetitionShown(), QStringLiteral("2か月毎の繰り返しの 1 回|"));
    open(single);
    EXPECT_EQ(repetitionShown(), QStringLiteral("|4"));
    open(local);
    EXPECT_EQ(repetitionShown(), QStringLiteral("|4"));
}

INSTANTIATE_TEST_SUITE_P(Zones, SeriesOccurrenceTest,
                         ::testing::Values("Asia/Tokyo", "UTC", "America/New_York"));

}  // namespace
