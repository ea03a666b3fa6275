// A second real client on the same calendar: vdirsyncer copies a real Radicale's or a real
// Xandikos's collection into a vdir and khal reads and writes that vdir, while this program
// synchronises the collection with a schedule book. Whatever either side creates, changes or
// deletes (plain events, whole days, an event in another zone, a series with one occurrence
// moved and one deleted) ends with both sides listing the same appointments, in the users' zone
// and in others.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

#include "interop/caldav_sync.h"
#include "radicale_server.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "sync_support.h"

namespace {

using interop::caldav::Result;
using testing_support::addAppointment;
using testing_support::Env;
using testing_support::RadicaleServer;
using testing_support::Row;

// The longest any one run of vdirsyncer, khal or python3 may take.
constexpr int kProcessMs = 30000;

struct Book : testing_support::Book {
    using testing_support::Book::Book;
    // The ID of the one row titled `title` on `date` (yyyyMMdd); 0 when there is none.
    qint64 idOf(const char* title, const char* date) {
        for (const auto& s : testing_support::storedRows(db()))
            if (s.row.title == QString::fromUtf8(title) && s.row.date == QLatin1String(date))
                return s.id;
        return 0;
    }
};

// The other side: vdirsyncer with khal, every file of theirs (configuration, status, khal's
// cache, the vdir) in a folder of the test, run in the zone of the test.
class SecondClient {
  public:
    SecondClient(const testing_support::ServerCalendar& server, const QString& zone) : zone_(zone) {
        QDir().mkpath(vdir());
        write(QStringLiteral("vdirsyncer.conf"),
              QStringLiteral("[general]\nstatus_path = \"%1/status\"\n"
                             "[pair cal]\na = \"here\"\nb = \"server\"\ncollections = null\n"
                             "[storage here]\ntype = \"filesystem\"\npath = \"%2\"\n"
                             "fileext = \".ics\"\n"
                             "[storage server]\ntype = \"caldav\"\nurl = \"%3\"\n")
                      .arg(dir_.path(), vdir(), server.cal.toString()) +
                  (server.user.isEmpty() ? QString()
                                         : QStringLiteral("username = \"%1\"\npassword = \"%2\"\n")
                                               .arg(server.user, server.password)));
        write(QStringLiteral("khal.conf"),
              QStringLiteral("[calendars]\n[[home]]\npath = %1\ntype = calendar\n"
                             "[default]\ndefault_calendar = home\n"
                             "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                             "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                             "longdatetimeformat = %Y-%m-%d %H:%M\nlocal_timezone = %2\n"
                             "default_timezone = %2\n")
                  .arg(vdir(), zone));
    }

    QString vdir() const { return dir_.filePath(QStringLiteral("calendar")); }
    // What the last program run said, for the test's messages.
    std::string said() const { return said_.toStdString(); }

    // `vdirsyncer discover` once, then `vdirsyncer sync`: true when it ended well; `moved` is
    // then whether it copied or deleted anything on either side.
    bool discover() { return vdirsyncer({QStringLiteral("discover")}); }
    bool sync(bool* moved = nullptr) {
        const bool ok = vdirsyncer({QStringLiteral("sync")});
        if (moved) *moved = said_.contains("Copying") || said_.contains("Deleting");
        return ok;
    }

    // `khal new ARGS…`, as a user types it.
    bool add(const QStringList& args) {
        return run(QStringLiteral("khal"),
                   QStringList{QStringLiteral("-c"), dir_.filePath(QStringLiteral("khal.conf")),
                               QStringLiteral("new")} +
                       args);
    }
    // `khal edit` of the one event whose title holds `search`, answering its prompts with
    // `answers` (one a line), as a user at the terminal would.
    bool edit(const QString& search, const QByteArray& answers) {
        return run(QStringLiteral("khal"),
                   {QStringLiteral("-c"), dir_.filePath(QStringLiteral("khal.conf")),
                    QStringLiteral("edit"), QStringLiteral("--show-past"), search},
                   answers);
    }
    // What `khal edit` cannot do to a series (an occurrence moved or deleted), done to its file
    // as khal writes files (edit_vdir.py beside this file).
    bool editFile(const QStringList& args) {
        return run(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(KROMO_INTEROP_TESTS "/edit_vdir.py"), vdir()} + args);
    }
    // `khal list` of 2024: one line "yyyy-MM-dd HH:mm yyyy-MM-dd HH:mm title" per appointment
    // (dates alone for a whole day); empty with said() telling why when khal failed.
    QStringList list() {
        if (!run(QStringLiteral("khal"),
                 {QStringLiteral("-c"), dir_.filePath(QStringLiteral("khal.conf")),
                  QStringLiteral("list"), QStringLiteral("--day-format"), QString(),
                  QStringLiteral("--format"), QStringLiteral("{start} {end} {title}"),
                  QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31")}))
            return {};
        QStringList lines = QString::fromUtf8(out_).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }

  private:
    void write(const QString& name, const QString& text) {
        QFile f(dir_.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
            throw std::runtime_error("cannot write " + name.toStdString());
    }
    bool vdirsyncer(const QStringList& args) {
        return run(
            QStringLiteral("vdirsyncer"),
            QStringList{QStringLiteral("-c"), dir_.filePath(QStringLiteral("vdirsyncer.conf"))} +
                args);
    }
    bool run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), dir_.path());
        env.insert(QStringLiteral("TZ"), zone_);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p.start(program, args);
        // Every answer at once and then the end of input: a prompt left over ends the program
        // instead of waiting.
        p.write(input);
        p.closeWriteChannel();
        const bool finished = p.waitForFinished(kProcessMs);
        if (!finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        out_ = p.readAllStandardOutput();
        said_ = program.toUtf8() + ' ' + args.join(QLatin1Char(' ')).toUtf8() + ":\n" + out_ +
                p.readAllStandardError();
        if (!finished) said_ += "\n(did not end in time)";
        return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir dir_;
    QString zone_;
    QByteArray out_, said_;
};

// Both sides of one test.
struct World {
    Book& book;
    SecondClient& khal;
};

// An appointment both sides must list: from `start` on `date` (yyyy-MM-dd) to `end` on
// `lastDate` (the same day when empty), wall times in `zone` (the zone of the test when empty);
// whole days from `date` to `lastDate` when `start` is empty.
struct Expected {
    const char* title;
    const char* date;
    const char* start = "";
    const char* end = "";
    const char* zone = "";
    const char* lastDate = "";
};

// What either side does, in two steps with a full synchronisation after each, and what both list
// at the end. Each case keeps to its own days (`from` to `to`, yyyy-MM-dd), so that the cases
// share one calendar and each is judged on its days alone.
struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::function<void(World&)> first, then;
    std::vector<Expected> expected;
};

Row row(const char* date, const char* start, const char* end, const char* title) {
    return {QString::fromLatin1(date), QString::fromLatin1(start), QString::fromLatin1(end),
            QString::fromUtf8(title),  QStringLiteral(" "),        QStringLiteral("1")};
}

QStringList args(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* a : list) out << QString::fromUtf8(a);
    return out;
}

void khalNew(World& w, std::initializer_list<const char*> a) {
    ASSERT_TRUE(w.khal.add(args(a))) << w.khal.said();
}
void khalEdit(World& w, const char* search, const char* answers) {
    ASSERT_TRUE(w.khal.edit(QString::fromUtf8(search), answers)) << w.khal.said();
}
void khalEditFile(World& w, std::initializer_list<const char*> a) {
    ASSERT_TRUE(w.khal.editFile(args(a))) << w.khal.said();
}
void changeHere(World& w, const char* title, const char* date, const char* newTitle,
                const char* start, const char* end) {
    const qint64 id = w.book.idOf(title, date);
    ASSERT_NE(id, 0) << title << " " << date;
    w.book.db().execute(
        QStringLiteral("UPDATE スケジュール SET スケジュール = ?, 開始時間 = ?, "
                       "終了時間 = ? WHERE ID = ?"),
        {QString::fromUtf8(newTitle), QString::fromLatin1(start), QString::fromLatin1(end), id});
}
// The row titled `title` on `date` an hour later, whatever the zone makes of its times.
void laterHere(World& w, const char* title, const char* date) {
    for (const auto& s : testing_support::storedRows(w.book.db()))
        if (s.row.title == QString::fromUtf8(title) && s.row.date == QLatin1String(date)) {
            const auto later = [](const QString& hhmm) {
                return QTime::fromString(hhmm, QStringLiteral("HHmm"))
                    .addSecs(3600)
                    .toString(QStringLiteral("HHmm"));
            };
            w.book.db().execute(QStringLiteral("UPDATE スケジュール SET 開始時間 = ?, 終了時間 = ? "
                                               "WHERE ID = ?"),
                                {later(s.row.start), later(s.row.end), s.id});
            return;
        }
    ADD_FAILURE() << "no row " << title << " on " << date;
}
void deleteHere(World& w, const char* title, const char* date) {
    const qint64 id = w.book.idOf(title, date);
    ASSERT_NE(id, 0) << title << " " << date;
    w.book.db().execute(QStringLiteral("DELETE FROM スケジュール WHERE ID = ?"), {id});
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"made here",
         "2024-02-05",
         "2024-02-05",
         [](World& w) {
             addAppointment(w.book.db(), row("20240205", "0900", "1030", "こちらの予定"));
         },
         [](World&) {},
         {{"こちらの予定", "2024-02-05", "09:00", "10:30"}}},
        {"made in khal",
         "2024-02-06",
         "2024-02-06",
         [](World& w) {
             khalNew(w, {"2024-02-06", "14:00", "15:30", "khalの予定"});
         },
         [](World&) {},
         {{"khalの予定", "2024-02-06", "14:00", "15:30"}}},
        {"made here, title and time changed in khal",
         "2024-02-07",
         "2024-02-07",
         [](World& w) { addAppointment(w.book.db(), row("20240207", "0900", "1000", "打合せ")); },
         [](World& w) {
             // khal writes a range typed without a zone as floating times.
             khalEdit(w, "打合せ", "s\n打合せ（khalで変更）\nt\n2024-02-07 11:00 12:30\nn\n");
         },
         {{"打合せ（khalで変更）", "2024-02-07", "11:00", "12:30"}}},
        {"made in khal, title and time changed here",
         "2024-02-08",
         "2024-02-08",
         [](World& w) {
             khalNew(w, {"2024-02-08", "09:00", "10:00", "面談"});
         },
         [](World& w) {
             changeHere(w, "面談", "20240208", "面談（こちらで変更）", "1300", "1445");
         },
         {{"面談（こちらで変更）", "2024-02-08", "13:00", "14:45"}}},
        {"made here, title and time changed here",
         "2024-02-16",
         "2024-02-16",
         [](World& w) { addAppointment(w.book.db(), row("20240216", "0900", "1000", "健康診断")); },
         [](World& w) {
             changeHere(w, "健康診断", "20240216", "健康診断（再検査）", "1400", "1500");
         },
         {{"健康診断（再検査）", "2024-02-16", "14:00", "15:00"}}},
        {"made in khal, deleted in khal",
         "2024-02-09",
         "2024-02-09",
         [](World& w) {
             khalNew(w, {"2024-02-09", "09:00", "10:00", "中止の会"});
         },
         [](World& w) { khalEdit(w, "中止の会", "D\ny\n"); },
         {}},
        {"made in khal, deleted here",
         "2024-02-10",
         "2024-02-10",
         [](World& w) {
             khalNew(w, {"2024-02-10", "09:00", "10:00", "取り止め"});
         },
         [](World& w) { deleteHere(w, "取り止め", "20240210"); },
         {}},
        {"made here, deleted in khal",
         "2024-02-17",
         "2024-02-17",
         [](World& w) { addAppointment(w.book.db(), row("20240217", "0900", "1000", "取消の会")); },
         [](World& w) { khalEdit(w, "取消の会", "D\ny\n"); },
         {}},
        {"whole day made in khal",
         "2024-02-12",
         "2024-02-12",
         [](World& w) {
             khalNew(w, {"2024-02-12", "建国記念の振替休日"});
         },
         [](World&) {},
         {{"建国記念の振替休日", "2024-02-12"}}},
        {"whole day made here",
         "2024-02-13",
         "2024-02-13",
         [](World& w) { addAppointment(w.book.db(), row("20240213", "0000", "2400", "出張")); },
         [](World&) {},
         {{"出張", "2024-02-13"}}},
        {"over midnight made here",
         "2024-02-20",
         "2024-02-21",
         [](World& w) {
             testing_support::addAppointmentOverDays(w.book.db(),
                                                     {row("20240220", "2200", "2400", "夜間作業"),
                                                      row("20240221", "0000", "0200", "夜間作業")});
         },
         [](World&) {},
         {{.title = "夜間作業",
           .date = "2024-02-20",
           .start = "22:00",
           .end = "02:00",
           .lastDate = "2024-02-21"}}},
        {"over midnight made in khal",
         "2024-02-22",
         "2024-02-23",
         [](World& w) {
             khalNew(w, {"2024-02-22", "22:00", "2024-02-23", "02:00", "夜行便"});
         },
         [](World&) {},
         {{.title = "夜行便",
           .date = "2024-02-22",
           .start = "22:00",
           .end = "02:00",
           .lastDate = "2024-02-23"}}},
        {"whole days made in khal",
         "2024-02-26",
         "2024-02-28",
         [](World& w) {
             khalNew(w, {"2024-02-26", "2024-02-28", "研修"});
         },
         [](World&) {},
         {{.title = "研修", .date = "2024-02-26", .lastDate = "2024-02-28"}}},
        {"whole days made here",
         "2024-05-13",
         "2024-05-15",
         [](World& w) {
             testing_support::addAppointmentOverDays(w.book.db(),
                                                     {row("20240513", "0000", "2400", "展示会"),
                                                      row("20240514", "0000", "2400", "展示会"),
                                                      row("20240515", "0000", "2400", "展示会")});
         },
         [](World&) {},
         {{.title = "展示会", .date = "2024-05-13", .lastDate = "2024-05-15"}}},
        {"New York event made in khal",
         "2024-02-14",
         "2024-02-14",
         [](World& w) {
             khalNew(w, {"2024-02-14", "09:00", "10:00", "America/New_York", "本社との会議"});
         },
         [](World&) {},
         {{"本社との会議", "2024-02-14", "09:00", "10:00", "America/New_York"}}},
        {"New York event made in khal, an hour later here",
         "2024-02-15",
         "2024-02-15",
         [](World& w) {
             khalNew(w, {"2024-02-15", "07:00", "08:00", "America/New_York", "支社との電話"});
         },
         [](World& w) { laterHere(w, "支社との電話", "20240215"); },
         {{"支社との電話", "2024-02-15", "08:00", "09:00", "America/New_York"}}},
        {"series in New York made in khal, across the end of its summer time",
         "2024-10-28",
         "2024-11-05",
         [](World& w) {
             khalNew(w, {"-r", "weekly", "-u", "2024-11-05", "2024-10-28", "09:00", "10:00",
                         "America/New_York", "本社の週例"});
         },
         [](World&) {},
         {{"本社の週例", "2024-10-28", "09:00", "10:00", "America/New_York"},
          {"本社の週例", "2024-11-04", "09:00", "10:00", "America/New_York"}}},
        {"series made in khal, one occurrence moved and one deleted here",
         "2024-03-04",
         "2024-03-31",
         [](World& w) {
             khalNew(w,
                     {"-r", "weekly", "-u", "2024-03-26", "2024-03-04", "10:00", "11:00", "週例"});
         },
         [](World& w) {
             changeHere(w, "週例", "20240311", "週例", "1300", "1400");
             deleteHere(w, "週例", "20240318");
         },
         {{"週例", "2024-03-04", "10:00", "11:00"},
          {"週例", "2024-03-11", "13:00", "14:00"},
          {"週例", "2024-03-25", "10:00", "11:00"}}},
        {"series made in khal, one occurrence moved and one deleted in khal",
         "2024-04-01",
         "2024-04-30",
         [](World& w) {
             khalNew(w,
                     {"-r", "weekly", "-u", "2024-04-23", "2024-04-01", "10:00", "11:00", "朝会"});
         },
         [](World& w) {
             khalEditFile(w, {"move", "朝会", "2024-04-08", "15:00", "16:00"});
             khalEditFile(w, {"exclude", "朝会", "2024-04-15"});
         },
         {{"朝会", "2024-04-01", "10:00", "11:00"},
          {"朝会", "2024-04-08", "15:00", "16:00"},
          {"朝会", "2024-04-22", "10:00", "11:00"}}},
    };
    return table;
}

// How khal lists `e` in the zone `zone` (the same line on each day it touches) and the rows of
// スケジュール it is here (one a day, as this program keeps an appointment over midnight).
void seenIn(const Expected& e, const QString& zone, QStringList& lines, std::vector<Row>& rows) {
    const QString title = QString::fromUtf8(e.title);
    const QDate date = QDate::fromString(QString::fromLatin1(e.date), Qt::ISODate);
    const QDate lastDate =
        *e.lastDate ? QDate::fromString(QString::fromLatin1(e.lastDate), Qt::ISODate) : date;
    const auto row = [&](const QDate& d, const QString& start, const QString& end) {
        rows.push_back({d.toString(QStringLiteral("yyyyMMdd")), start, end, title, {}, {}});
    };
    if (!*e.start) {
        for (QDate d = date; d <= lastDate; d = d.addDays(1)) {
            lines << date.toString(Qt::ISODate) + ' ' + lastDate.toString(Qt::ISODate) + ' ' +
                         title;
            row(d, QStringLiteral("0000"), QStringLiteral("2400"));
        }
        return;
    }
    const QTimeZone from(*e.zone ? QByteArray(e.zone) : zone.toUtf8()), to(zone.toUtf8());
    const auto at = [&](const QDate& d, const char* hhmm) {
        return QDateTime(d, QTime::fromString(QString::fromLatin1(hhmm), QStringLiteral("HH:mm")),
                         from)
            .toTimeZone(to);
    };
    const QDateTime start = at(date, e.start), end = at(lastDate, e.end);
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    // An appointment that ends at midnight does not touch the next day.
    const QDate last = end.time() == QTime(0, 0) ? end.date().addDays(-1) : end.date();
    for (QDate d = start.date(); d <= last; d = d.addDays(1)) {
        lines << start.toString(format) + ' ' + end.toString(format) + ' ' + title;
        row(d, d == start.date() ? start.toString(QStringLiteral("HHmm")) : QStringLiteral("0000"),
            d == end.date() ? end.toString(QStringLiteral("HHmm")) : QStringLiteral("2400"));
    }
}

// Our rows on the days from `from` to `to` (yyyy-MM-dd) as (date, start, end, title), sorted.
std::vector<Row> ourRows(Book& book, const char* from, const char* to) {
    const QString first = QString::fromLatin1(from).remove(QLatin1Char('-'));
    const QString last = QString::fromLatin1(to).remove(QLatin1Char('-'));
    std::vector<Row> out;
    for (Row r : testing_support::rows(book.db()))
        if (r.date >= first && r.date <= last) {
            r.remarks.clear();
            r.flag.clear();
            out.push_back(r);
        }
    std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
        return std::tie(a.date, a.start, a.title) < std::tie(b.date, b.start, b.title);
    });
    return out;
}

class SecondClientTest : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
  protected:
    QString zone() const { return QString::fromLatin1(std::get<1>(GetParam())); }
    testing_support::ZoneScope inZone{zone()};
    testing_support::ServerCalendar server{QString::fromLatin1(std::get<0>(GetParam()))};
    Book book{zone()};
    SecondClient khal{server, zone()};
    World world{book, khal};

    // Their changes go up, ours go up and theirs come down here, ours come down there.
    void synchroniseBoth() {
        ASSERT_TRUE(khal.sync()) << khal.said();
        const Result r = book.sync(server);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        ASSERT_TRUE(khal.sync()) << khal.said();
    }
};

TEST_P(SecondClientTest, BothSidesListTheSameAppointments) {
    ASSERT_TRUE(khal.discover()) << khal.said();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        c.first(world);
    }
    ASSERT_NO_FATAL_FAILURE(synchroniseBoth());
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        c.then(world);
    }
    ASSERT_NO_FATAL_FAILURE(synchroniseBoth());

    // Settled: nothing moves any more on either side.
    const Result again = book.sync(server);
    ASSERT_TRUE(again.ok) << again.message.toStdString();
    EXPECT_EQ(again.sent + again.updated + again.deletedRemote + again.received +
                  again.deletedLocal + again.conflicts + again.unreadable + again.unsent,
              0)
        << again.message.toStdString();
    bool moved = true;
    ASSERT_TRUE(khal.sync(&moved)) << khal.said();
    EXPECT_FALSE(moved) << khal.said();

    const QStringList listed = khal.list();
    ASSERT_FALSE(listed.isEmpty()) << khal.said();
    // Nothing stands outside the cases' days on either side.
    QStringList allLines;
    std::vector<Row> allRows;
    for (const Case& c : cases())
        for (const Expected& e : c.expected) seenIn(e, zone(), allLines, allRows);
    EXPECT_EQ(listed.size(), allLines.size()) << listed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testing_support::rows(book.db()).size(), allRows.size());
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        QStringList theirs, wanted;
        for (const QString& line : listed)
            if (line.left(10) >= QLatin1String(c.from) && line.left(10) <= QLatin1String(c.to))
                theirs << line;
        std::vector<Row> wantedRows;
        for (const Expected& e : c.expected) seenIn(e, zone(), wanted, wantedRows);
        std::sort(wantedRows.begin(), wantedRows.end(), [](const Row& a, const Row& b) {
            return std::tie(a.date, a.start, a.title) < std::tie(b.date, b.start, b.title);
        });
        wanted.sort();
        EXPECT_EQ(theirs, wanted);
        EXPECT_EQ(ourRows(book, c.from, c.to), wantedRows);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ServersAndZones, SecondClientTest,
    ::testing::Combine(::testing::Values("Radicale", "Xandikos", "DAViCal"),
                       ::testing::Values("Asia/Tokyo", "Europe/Berlin", "America/New_York", "UTC")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param)) + "_" +
               testing_support::zoneInName(QString::fromLatin1(std::get<1>(info.param)));
    });

}  // namespace
