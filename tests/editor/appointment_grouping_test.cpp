// Which rows are one appointment, seen by everything that reads them: the editor opens the
// same appointment from each of its days, the export writes it as one event, and the
// synchronisation sends it as one event; rows written as days of their own stay apart in all
// three. And the user's loss this guards against: a whole-day appointment repeated daily, one
// day deleted in the editor, the other days kept.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <map>

#include "editor/appointment_window.h"
#include "editor/registration.h"
#include "interop/caldav_sync.h"
#include "interop/dav_client.h"
#include "interop/ical.h"
#include "radicale_server.h"
#include "store/appointment_days.h"
#include "store/open_database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;
using testing_support::Row;

// "yyyyMMddHHmm" with 24:00 written as 00:00 of the next day, so that the editor's lists, an
// event's date-times and its whole days compare as one.
QString instant(const QString& day, const QString& time) {
    if (time == QLatin1String("2400"))
        return QDate::fromString(day, QStringLiteral("yyyyMMdd"))
                   .addDays(1)
                   .toString(QStringLiteral("yyyyMMdd")) +
               QStringLiteral("0000");
    return day + time;
}

// The spans of the VEVENTs of `ics`, "start-end" each, sorted. Lines may end in LF alone, as
// an XML reader gives a server's calendar data.
QStringList eventSpans(const QByteArray& ics) {
    QStringList spans;
    static const QRegularExpression event(QStringLiteral("BEGIN:VEVENT\r?\n(.*?)END:VEVENT"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression bound(
        QStringLiteral("^(DTSTART|DTEND)[^:\r\n]*:(\\d{8})(?:T(\\d{4})\\d{2}Z?)?\r?$"),
        QRegularExpression::MultilineOption);
    for (auto e = event.globalMatch(QString::fromUtf8(ics)); e.hasNext();) {
        QString start, end;
        for (auto b = bound.globalMatch(e.next().captured(1)); b.hasNext();) {
            const auto m = b.next();
            const QString at =
                m.captured(2) + (m.captured(3).isEmpty() ? QStringLiteral("0000") : m.captured(3));
            (m.captured(1) == QLatin1String("DTSTART") ? start : end) = at;
        }
        spans << start + QLatin1Char('-') + end;
    }
    spans.sort();
    return spans;
}

QComboBox* box(QWidget* form, const QString& name) {
    return testing_support::control<QComboBox>(form, name);
}

// A book with the editor's window at hand.
struct Book {
    Env env;
    QWidget mainWindow;
    QPointer<AppointmentWindow> form;

    Book() {
        env.clock.date = QDate(2024, 5, 20);
        env.m.settings.displayPeriod = QStringLiteral("0");
    }
    ~Book() { delete form; }
    store::Database& db() { return *env.m.db; }

    // The database opened as the program opens it, migrating what it has to.
    void open(const QString& path) {
        store::Opened opened = store::openDatabase(path);
        ASSERT_TRUE(opened);
        env.m.db = std::move(opened.db);
    }
    QWidget* show(const QString& mode, const QString& key) {
        delete form;
        mainWindow.setEnabled(false);
        form = new AppointmentWindow(env.m, env.platform, EditorRequest{mode, key}, &mainWindow);
        form->show();
        return form.data();
    }
    void press(const char* name) {
        QTest::mouseClick(
            testing_support::control<QPushButton>(form.data(), QString::fromLatin1(name)),
            Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The span the editor shows for the row `id`.
    QString opened(qint64 id) {
        QWidget* w = show(QStringLiteral("Update"), QString::number(id));
        auto t = [w](const char* n) { return box(w, QString::fromLatin1(n))->currentText(); };
        return instant(t("dateBoxes(0)") + t("dateBoxes(1)") + t("dateBoxes(2)"),
                       t("timeBoxes(0)") + t("timeBoxes(1)")) +
               QLatin1Char('-') +
               instant(t("dateBoxes(3)") + t("dateBoxes(4)") + t("dateBoxes(5)"),
                       t("timeBoxes(2)") + t("timeBoxes(3)"));
    }
};

// The editor's entries of an appointment from `start` to `end` (yyyyMMddHHmm).
editor::Entries entries(const char* start, const char* end, const char* title) {
    const QString s = QString::fromLatin1(start), f = QString::fromLatin1(end);
    editor::Entries e;
    e.startYear = s.mid(0, 4);
    e.startMonth = s.mid(4, 2);
    e.startDay = s.mid(6, 2);
    e.startHour = s.mid(8, 2);
    e.startMinute = s.mid(10, 2);
    e.endYear = f.mid(0, 4);
    e.endMonth = f.mid(4, 2);
    e.endDay = f.mid(6, 2);
    e.endHour = f.mid(8, 2);
    e.endMinute = f.mid(10, 2);
    e.title = QString::fromUtf8(title);
    e.color = 2;
    return e;
}

struct GroupingCase {
    const char* name;
    // Rows of an older file (no record; the opening records what it must), written raw.
    std::vector<Row> oldRows;
    // Then what the program writes and deletes.
    std::function<void(store::Database&)> write;
    // Each appointment: its span, and how many rows it has (each opens it).
    std::vector<std::pair<QString, int>> appointments;
};

std::vector<GroupingCase> groupingCases() {
    return {
        {"equal rows on one day",
         {},
         [](store::Database& db) {
             EXPECT_TRUE(editor::registerInsert(db, entries("202406030900", "202406031000", "会議"))
                             .isOk());
             EXPECT_TRUE(editor::registerInsert(db, entries("202406030900", "202406031000", "会議"))
                             .isOk());
         },
         {{"202406030900-202406031000", 1}, {"202406030900-202406031000", 1}}},
        {"two equal evenings and one morning",
         {},
         [](store::Database& db) {
             EXPECT_TRUE(editor::registerInsert(db, entries("202406032200", "202406040000", "夜勤"))
                             .isOk());
             EXPECT_TRUE(editor::registerInsert(db, entries("202406032200", "202406040700", "夜勤"))
                             .isOk());
         },
         {{"202406032200-202406040000", 1}, {"202406032200-202406040700", 2}}},
        {"a daily repetition of whole days",
         {},
         [](store::Database& db) {
             editor::Entries e = entries("202406100000", "202406102400", "休暇");
             e.repeatKind = 0;
             e.count = QStringLiteral("5");
             EXPECT_TRUE(editor::registerInsert(db, e).isOk());
         },
         {{"202406100000-202406110000", 1},
          {"202406110000-202406120000", 1},
          {"202406120000-202406130000", 1},
          {"202406130000-202406140000", 1},
          {"202406140000-202406150000", 1}}},
        {"a trip of three days",
         {},
         [](store::Database& db) {
             EXPECT_TRUE(editor::registerInsert(db, entries("202406051500", "202406071200", "出張"))
                             .isOk());
         },
         {{"202406051500-202406071200", 3}}},
        {"a trip whose middle day was deleted",
         {},
         [](store::Database& db) {
             EXPECT_TRUE(editor::registerInsert(db, entries("202406051500", "202406071200", "出張"))
                             .isOk());
             db.execute(QStringLiteral("DELETE FROM スケジュール WHERE 日付 = '20240606' ;"));
         },
         {{"202406051500-202406060000", 1}, {"202406070000-202406071200", 1}}},
        {"rows of an old file",
         {{"20240605", "1500", "2400", "出張", "大阪", "2"},
          {"20240606", "0000", "2400", "出張", "大阪", "2"},
          {"20240607", "0000", "1200", "出張", "大阪", "2"},
          {"20240608", "0900", "1000", "会議", " ", "1"}},
         {},
         {{"202406051500-202406071200", 3}, {"202406080900-202406081000", 1}}},
        {"equal whole days of an old file",
         {{"20240610", "0000", "2400", "休暇", " ", "4"},
          {"20240611", "0000", "2400", "休暇", " ", "4"},
          {"20240612", "0000", "2400", "休暇", " ", "4"}},
         {},
         {{"202406100000-202406110000", 1},
          {"202406110000-202406120000", 1},
          {"202406120000-202406130000", 1}}},
    };
}

class AppointmentGroupingTest : public ::testing::TestWithParam<const char*> {
  protected:
    QString zone() const { return QString::fromLatin1(GetParam()); }
};

TEST_P(AppointmentGroupingTest, EditorExportAndSyncAgreeOnEachCase) {
    testing_support::RadicaleServer server;
    int n = 0;
    for (const GroupingCase& c : groupingCases()) {
        SCOPED_TRACE(c.name);
        Book book;
        const QString path = book.env.file(QStringLiteral("data.mdb"));
        {
            // Every file starts as one without the record; a new one is then recorded at once.
            testing_support::createFileWithoutDayRecords(path);
            auto raw = store::Database::openWithoutJetConversion(path, store::password());
            testing_support::addPlainCalendar(*raw, QStringLiteral("20240501"),
                                              QStringLiteral("20240731"));
            for (const Row& r : c.oldRows) testing_support::addAppointment(*raw, r);
        }
        ASSERT_NO_FATAL_FAILURE(book.open(path));
        if (c.write) c.write(book.db());

        QStringList want;
        std::map<QString, int> opening;  // how many rows open each span
        for (const auto& [span, rows] : c.appointments) {
            want << span;
            opening[span] += rows;
        }
        want.sort();

        // The editor: each row opens its appointment.
        std::map<QString, int> opened;
        for (const testing_support::StoredRow& r : testing_support::storedRows(book.db()))
            ++opened[book.opened(r.id)];
        EXPECT_EQ(opened, opening);

        // A period read at once, as the month view reads its weeks, groups the same.
        const auto idsOf = [](const std::vector<store::Appointment>& all) {
            std::vector<std::vector<qint64>> out;
            for (const store::Appointment& a : all) out.push_back(a.ids());
            return out;
        };
        const QString from = QStringLiteral("20240501"), to = QStringLiteral("20240731");
        const std::vector<store::Appointment> read =
            store::appointmentsBetween(book.db(), from, to);
        EXPECT_EQ(idsOf(read),
                  idsOf(store::appointmentsOf(book.db(), store::rowsBetween(book.db(), from, to))));
        EXPECT_EQ(read.size(), want.size());

        // The export.
        interop::ExportOptions eo;
        eo.zoneId = zone();
        EXPECT_EQ(eventSpans(interop::exportCalendar(book.db(), eo).text), want);

        // The synchronisation, to a calendar of its own.
        const QUrl cal = server.makeCalendar(QStringLiteral("case%1").arg(++n));
        interop::caldav::Options o;
        o.zoneId = zone();
        o.timeoutMs = 5000;
        o.today = QDate(2024, 5, 20);
        const auto r =
            interop::caldav::synchronise(book.db(), {cal, server.user(), server.password()}, o);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_EQ(r.sent, static_cast<int>(want.size()));
        interop::dav::Client phone(cal, server.user(), server.password(), 5000);
        const auto listing = phone.report(
            cal,
            "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
            "<D:prop><C:calendar-data/></D:prop><C:filter><C:comp-filter name=\"VCALENDAR\"/>"
            "</C:filter></C:calendar-query>");
        interop::dav::MultiStatus ms;
        ASSERT_TRUE(interop::dav::parseMultiStatus(listing.body, ms));
        QByteArray all;
        for (const auto& i : ms.items) all += i.calendarData;
        EXPECT_EQ(eventSpans(all), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, AppointmentGroupingTest,
                         ::testing::Values("Asia/Tokyo", "UTC", "Europe/Berlin"),
                         [](const auto& info) {
                             QString z = QString::fromLatin1(info.param);
                             z.replace(QLatin1Char('/'), QLatin1Char('_'));
                             return z.toStdString();
                         });

// Registered in the editor as a whole day repeated daily five times; the third day opened and
// deleted: that day goes, the four others stay, the days before it too.
TEST(RepeatedWholeDayTest, DeletingOneDayInTheEditorLeavesTheOthers) {
    Book book;
    book.env.openDatabase(book.env.makeDatabase());
    testing_support::addPlainCalendar(book.db(), QStringLiteral("20240601"),
                                      QStringLiteral("20240630"));
    QWidget* w = book.show(QStringLiteral("Insert"), QStringLiteral("20240610"));
    auto choose = [w](const char* name, const char* text) {
        QComboBox* c = box(w, QString::fromLatin1(name));
        const int i = c->findText(QString::fromLatin1(text));
        ASSERT_GE(i, 0) << name << " " << text;
        c->setCurrentIndex(i);
    };
    choose("timeBoxes(0)", "00");
    choose("timeBoxes(1)", "00");
    choose("timeBoxes(2)", "24");
    choose("timeBoxes(3)", "00");
    testing_support::control<QLineEdit>(w, QStringLiteral("titleEdit"))
        ->setText(QStringLiteral("休暇"));
    QRadioButton* daily =
        testing_support::control<QRadioButton>(w, QStringLiteral("repetitionOptions(0)"));
    QTest::mouseClick(daily, Qt::LeftButton, {}, QPoint(7, daily->height() / 2));
    choose("countBox", "5");
    book.press("registerButton");
    ASSERT_TRUE(book.form.isNull()) << book.env.dialogs.messages.join("|").toStdString();
    const std::vector<testing_support::StoredRow> written = testing_support::storedRows(book.db());
    ASSERT_EQ(written.size(), 5u);

    const testing_support::StoredRow third = written[2];
    ASSERT_EQ(third.row.date, QStringLiteral("20240612"));
    book.show(QStringLiteral("Update"), QString::number(third.id));
    book.env.dialogs.answers = {true};
    book.press("deleteButton");
    ASSERT_TRUE(book.form.isNull());
    ASSERT_EQ(book.env.dialogs.questions.size(), 1);
    EXPECT_EQ(book.env.dialogs.questions[0],
              QStringLiteral("2024年6月12日の予定「休暇」を削除します。よろしいですか。"));

    std::vector<testing_support::StoredRow> left = written;
    left.erase(left.begin() + 2);
    EXPECT_EQ(testing_support::storedRows(book.db()), left);
}

}  // namespace
