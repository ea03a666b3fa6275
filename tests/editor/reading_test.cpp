// What the editor reads before it shows or asks: the appointment it opens, the start day's
// flags, the words and count of a deletion, and the one failure each read comes to.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "editor/reading.h"
#include "editor/registration.h"
#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using store::Database;
using testing_support::Env;
using testing_support::Row;

struct Book {
    Env env;
    std::unique_ptr<Database> db =
        Database::openWithoutJetConversion(env.makeDatabase(), store::password());
};

TEST(EditorReadingTest, EveryDayOpensTheWholeAppointmentAndAGoneRowOpensNothing) {
    Book b;
    const std::vector<qint64> trip = testing_support::addAppointmentOverDays(
        *b.db, {{"20240605", "1500", "2400", "出張", "大阪", "2"},
                {"20240606", "0000", "2400", "出張", "大阪", "2"},
                {"20240607", "0000", "1200", "出張", "大阪", "2"}});
    for (qint64 id : trip) {
        const auto opened = editor::openAppointment(*b.db, id);
        ASSERT_TRUE(opened) << id;
        ASSERT_TRUE(opened->has_value()) << id;
        EXPECT_EQ((*opened)->appointment.ids(), trip) << id;
        EXPECT_EQ((*opened)->appointment.title, QStringLiteral("出張")) << id;
        EXPECT_FALSE((*opened)->unchangeable.has_value()) << id;
    }
    const auto gone = editor::openAppointment(*b.db, trip.back() + 1);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->has_value());
}

TEST(EditorReadingTest, TheStartDaysFlagsComeFromTheCalendar) {
    Book b;
    b.db->execute(
        QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES "
                       "('20240602','1','Red'), ('20240608','7','Blue'), "
                       "('20240715','2','Red') ;"));
    const struct {
        const char* day;
        bool sunday, saturday, holiday;
    } cases[] = {
        {"20240602", true, false, false},
        {"20240608", false, true, false},
        {"20240715", false, false, true},
        {"20240901", false, false, false},  // a day the calendar lacks offers every skip box
    };
    for (const auto& c : cases) {
        const common::Result<editor::DayFlags> flags =
            editor::readDayFlags(*b.db, QString::fromLatin1(c.day));
        ASSERT_TRUE(flags) << c.day;
        EXPECT_EQ(flags->sunflag, c.sunday) << c.day;
        EXPECT_EQ(flags->satflag, c.saturday) << c.day;
        EXPECT_EQ(flags->holflag, c.holiday) << c.day;
    }
}

TEST(EditorReadingTest, ADeletionNamesTheFirstDayAndCountsTheLaterRepetitionsOfOneDay) {
    Book b;
    const std::vector<qint64> weekly =
        testing_support::addAppointments(*b.db, {{"20240603", "0900", "1000", "朝会", " ", "1"},
                                                 {"20240610", "0900", "1000", "朝会", " ", "1"},
                                                 {"20240617", "0900", "1000", "朝会", " ", "1"}});
    const std::vector<qint64> trip = testing_support::addAppointmentOverDays(
        *b.db, {{"20240605", "1500", "2400", "出張", "大阪", "2"},
                {"20240606", "0000", "1200", "出張", "大阪", "2"}});
    const QString oneDay =
        editor::deleteQuestion(QStringLiteral("20240603"), QStringLiteral("朝会"));
    const struct {
        const char* name;
        std::vector<qint64> ids;
        qint64 opened;
        bool withLater;
        QString question;
        int later;
    } cases[] = {
        {"one day alone", {weekly[0]}, weekly[0], false, oneDay, 0},
        {"with its later repetitions",
         {weekly[0]},
         weekly[0],
         true,
         editor::deleteLaterQuestion(2),
         2},
        {"the last repetition",
         {weekly[2]},
         weekly[2],
         true,
         editor::deleteQuestion(QStringLiteral("20240617"), QStringLiteral("朝会")),
         0},
        {"a trip opened on its second day", trip, trip[1], true,
         editor::deleteQuestion(QStringLiteral("20240605"), QStringLiteral("出張")), 0},
        {"a row gone meanwhile",
         {trip.back() + 1},
         trip.back() + 1,
         false,
         QStringLiteral("データを削除します。よろしいですか。"),
         0},
    };
    for (const auto& c : cases) {
        const common::Result<editor::Deletion> d =
            editor::deletionOf(*b.db, c.ids, c.opened, c.withLater);
        ASSERT_TRUE(d) << c.name;
        EXPECT_EQ(d->question, c.question) << c.name;
        EXPECT_EQ(d->later, c.later) << c.name;
    }
    EXPECT_EQ(testing_support::storedRows(*b.db).size(), 5u) << "reading deletes nothing";
}

TEST(EditorReadingTest, ARefusedReadFailsInTheEditorsWords) {
    const struct {
        const char* name;
        const char* dropped;
        std::function<common::Status(Database&, qint64)> read;
        QString message;
    } cases[] = {
        {"opening", "スケジュール",
         [](Database& db, qint64 id) { return editor::openAppointment(db, id).status(); },
         editor::kReadFailed},
        {"the day's flags", "日付",
         [](Database& db, qint64) {
             return editor::readDayFlags(db, QStringLiteral("20240603")).status();
         },
         editor::kReadFailed},
        {"a deletion's question", "スケジュール",
         [](Database& db, qint64 id) { return editor::deletionOf(db, {id}, id, true).status(); },
         editor::kDeleteFailed},
    };
    for (const auto& c : cases) {
        Book b;
        const qint64 id =
            testing_support::addAppointment(*b.db, {"20240603", "0900", "1000", "朝会", " ", "1"});
        b.db->execute(QStringLiteral("DROP TABLE %1 ;").arg(QString::fromUtf8(c.dropped)));
        const common::Status status = c.read(*b.db, id);
        EXPECT_EQ(status.kind(), common::Status::Kind::Database) << c.name;
        EXPECT_EQ(status.message(), c.message) << c.name;
    }
}

}  // namespace
