// An appointment over several days is one appointment in the editor: whichever of its days is
// opened, the window shows it whole, and saving or deleting changes all its rows, and when it
// is synchronised its one event.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "editor/appointment_window.h"
#include "interop/caldav_sync.h"
#include "interop/dav_client.h"
#include "radicale_server.h"
#include "store/appointment_days.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;
using testing_support::Row;
using testing_support::StoredRow;

// A trip from 1 May 2024 22:00 to 3 May 2024 10:00, as registration stores and records it, beside
// rows that are not part of it: another appointment on its middle day, and a row the next day that
// starts at 00:00 under another title.
struct Trip {
    Env env;
    QWidget mainWindow;
    QPointer<AppointmentWindow> form;
    std::vector<qint64> ids;
    std::vector<StoredRow> others;

    Trip() {
        env.clock.date = QDate(2024, 4, 20);
        env.openDatabase(env.makeDatabase());
        env.m.settings.displayPeriod = QStringLiteral("0");
        testing_support::addPlainCalendar(db(), QStringLiteral("20240401"),
                                          QStringLiteral("20240630"));
        const auto add = [this](const Row& r) { return testing_support::addAppointment(db(), r); };
        ids.push_back(add({"20240501", "2200", "2400", "出張", "大阪", "2"}));
        const qint64 meeting = add({"20240502", "0900", "1000", "打合せ", "大阪", "1"});
        ids.push_back(add({"20240502", "0000", "2400", "出張", "大阪", "2"}));
        ids.push_back(add({"20240503", "0000", "1000", "出張", "大阪", "2"}));
        const qint64 night = add({"20240504", "0000", "0100", "夜勤", " ", "2"});
        store::recordAppointmentDays(db(), ids);  // as registration records what it wrote
        for (const StoredRow& r : testing_support::storedRows(db()))
            if (r.id == meeting || r.id == night) others.push_back(r);
    }
    ~Trip() { delete form; }
    store::Database& db() { return *env.m.db; }

    AppointmentWindow& open(qint64 id) {
        delete form;
        mainWindow.setEnabled(false);
        form = new AppointmentWindow(env.m, env.platform,
                                     EditorRequest{QStringLiteral("Update"), QString::number(id)},
                                     &mainWindow);
        form->show();
        return *form;
    }
    QComboBox* combo(const char* name) {
        return testing_support::control<QComboBox>(form.data(), QString::fromLatin1(name));
    }
    // Start and end as the lists show them: yyyymmdd HHMM - yyyymmdd HHMM.
    QString shown() {
        auto t = [this](const char* n) { return combo(n)->currentText(); };
        return t("dateBoxes(0)") + t("dateBoxes(1)") + t("dateBoxes(2)") + " " + t("timeBoxes(0)") +
               t("timeBoxes(1)") + " - " + t("dateBoxes(3)") + t("dateBoxes(4)") +
               t("dateBoxes(5)") + " " + t("timeBoxes(2)") + t("timeBoxes(3)");
    }
    void choose(const char* name, const QString& text) {
        QComboBox* c = combo(name);
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << name << " " << text.toStdString();
        c->setCurrentIndex(i);
    }
    void setDay(int first, const QString& key) {
        choose(QStringLiteral("dateBoxes(%1)").arg(first).toLatin1().constData(), key.mid(0, 4));
        choose(QStringLiteral("dateBoxes(%1)").arg(first + 1).toLatin1().constData(),
               key.mid(4, 2));
        choose(QStringLiteral("dateBoxes(%1)").arg(first + 2).toLatin1().constData(),
               key.mid(6, 2));
    }
    void press(const char* name) {
        QTest::mouseClick(
            testing_support::control<QPushButton>(form.data(), QString::fromLatin1(name)),
            Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The rows of the trip's title and colour, and the others, by ID.
    std::vector<StoredRow> tripRows() {
        std::vector<StoredRow> out;
        for (const StoredRow& r : testing_support::storedRows(db()))
            if (r.row.title == QStringLiteral("出張") && r.row.flag == QLatin1String("2"))
                out.push_back(r);
        return out;
    }
    std::vector<StoredRow> otherRows() {
        std::vector<StoredRow> out;
        for (const StoredRow& r : testing_support::storedRows(db()))
            if (r.row.title != QStringLiteral("出張") || r.row.flag != QLatin1String("2"))
                out.push_back(r);
        return out;
    }
};

struct MultiDayTest : ::testing::Test {};

TEST_F(MultiDayTest, AnyOfItsDaysOpensTheWholeAppointment) {
    for (std::size_t day = 0; day < 3; ++day) {
        SCOPED_TRACE(day);
        Trip t;
        t.open(t.ids[day]);
        EXPECT_EQ(t.shown(), QStringLiteral("20240501 2200 - 20240503 1000"));
    }
    // A row that only looks like a continuation stands alone.
    Trip t;
    t.open(t.others[1].id);
    EXPECT_EQ(t.shown(), QStringLiteral("20240504 0000 - 20240504 0100"));
}

TEST_F(MultiDayTest, SavingMovesOrResizesEveryRowAndDeletingRemovesThemAll) {
    struct Case {
        const char* name;
        std::size_t opened;
        QString start, end;  // new first and last day; empty: deleted with 削 除
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"moved a day later from its middle day",
         1,
         "20240502",
         "20240504",
         {{"20240502", "2200", "2400", "出張", "大阪", "2"},
          {"20240503", "0000", "2400", "出張", "大阪", "2"},
          {"20240504", "0000", "1000", "出張", "大阪", "2"}}},
        {"a day longer from its last day",
         2,
         "20240501",
         "20240504",
         {{"20240501", "2200", "2400", "出張", "大阪", "2"},
          {"20240502", "0000", "2400", "出張", "大阪", "2"},
          {"20240503", "0000", "2400", "出張", "大阪", "2"},
          {"20240504", "0000", "1000", "出張", "大阪", "2"}}},
        {"shortened to two days from its first day",
         0,
         "20240501",
         "20240502",
         {{"20240501", "2200", "2400", "出張", "大阪", "2"},
          {"20240502", "0000", "1000", "出張", "大阪", "2"}}},
        {"deleted from its middle day", 1, "", "", {}},
        {"deleted with 以降の繰り返しを削除する and 登 録 from its last day", 2, "later", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trip t;
        t.open(t.ids[c.opened]);
        if (c.start == QLatin1String("later")) {
            t.press("editButton");
            QTest::mouseClick(testing_support::control<QCheckBox>(
                                  t.form.data(), QStringLiteral("deleteFollowingCheck")),
                              Qt::LeftButton, {}, QPoint(7, 7));
            t.env.dialogs.answers = {true};
            t.press("registerButton");
        } else if (c.start.isEmpty()) {
            t.env.dialogs.answers = {true};
            t.press("deleteButton");
            ASSERT_EQ(t.env.dialogs.questions.size(), 1);
            EXPECT_TRUE(t.env.dialogs.questions[0].startsWith("2024年5月1日の予定「出張」"))
                << t.env.dialogs.questions[0].toStdString();
        } else {
            t.press("editButton");
            t.setDay(0, c.start);
            t.setDay(3, c.end);
            t.press("registerButton");
        }
        ASSERT_TRUE(t.form.isNull()) << t.env.dialogs.messages.join("|").toStdString();
        std::vector<Row> now;
        for (const StoredRow& r : t.tripRows()) now.push_back(r.row);
        std::sort(now.begin(), now.end(),
                  [](const Row& a, const Row& b) { return a.date < b.date; });
        EXPECT_EQ(now, c.rows);
        // The rows that were there keep their numbers (a synchronised event stays linked to
        // them); only a day more is a new row. The others are untouched.
        std::size_t kept = 0;
        for (const StoredRow& r : t.tripRows())
            kept += std::count(t.ids.begin(), t.ids.end(), r.id);
        EXPECT_EQ(kept, std::min<std::size_t>(c.rows.size(), 3));
        EXPECT_EQ(t.otherRows(), t.others);
    }
}

// The trip synchronised: moved here from its middle day, it stays one event on the server.
TEST_F(MultiDayTest, ASynchronisedTripMovedOrDeletedHereIsItsOneEventThere) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "a day longer");
        testing_support::RadicaleServer server;
        const QUrl cal = server.makeCalendar();
        Trip t;
        interop::caldav::Options o;
        o.zoneId = QStringLiteral("Asia/Tokyo");
        o.timeoutMs = 5000;
        const interop::caldav::Account account{cal, server.user(), server.password()};
        const auto first = interop::caldav::synchronise(t.db(), account, o);
        ASSERT_TRUE(first.ok) << first.message.toStdString();
        ASSERT_EQ(first.sent, 3);  // the trip, the meeting, the night shift

        t.open(t.ids[1]);
        if (deleted) {
            t.env.dialogs.answers = {true};
            t.press("deleteButton");
        } else {
            t.press("editButton");
            t.setDay(3, QStringLiteral("20240504"));
            t.press("registerButton");
        }
        ASSERT_TRUE(t.form.isNull());
        const auto r = interop::caldav::synchronise(t.db(), account, o);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_EQ(r.sent, 0);
        EXPECT_EQ(r.updated, deleted ? 0 : 1);
        EXPECT_EQ(r.deletedRemote, deleted ? 1 : 0);

        interop::dav::Client phone(cal, server.user(), server.password(), 5000);
        const auto listing = phone.report(
            cal,
            "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
            "<D:prop><C:calendar-data/></D:prop><C:filter><C:comp-filter name=\"VCALENDAR\"/>"
            "</C:filter></C:calendar-query>");
        interop::dav::MultiStatus ms;
        ASSERT_TRUE(interop::dav::parseMultiStatus(listing.body, ms));
        QStringList trips;
        for (const auto& i : ms.items)
            if (i.calendarData.contains("SUMMARY:出張")) trips << QString::fromUtf8(i.calendarData);
        if (deleted) {
            EXPECT_TRUE(trips.isEmpty());
        } else {
            ASSERT_EQ(trips.size(), 1);
            EXPECT_TRUE(trips[0].contains("DTSTART;TZID=Asia/Tokyo:20240501T220000"))
                << trips[0].toStdString();
            EXPECT_TRUE(trips[0].contains("DTEND;TZID=Asia/Tokyo:20240504T100000"))
                << trips[0].toStdString();
        }
    }
}

}  // namespace
