// iCalendar export and import: the lossless round trip, files as other calendars write them,
// repeated and refused imports, and an independent parser reading what we write.
#include <gtest/gtest.h>

#include <libical/ical.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimeZone>
#include <algorithm>
#include <functional>

#include "interop/ical.h"
#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::addAppointment;
using testing_support::addPlainCalendar;
using testing_support::Env;
using testing_support::Row;

std::vector<Row> sorted(std::vector<Row> v) {
    std::sort(v.begin(), v.end(), [](const Row& a, const Row& b) {
        return std::tie(a.date, a.start, a.end, a.title, a.remarks, a.flag) <
               std::tie(b.date, b.start, b.end, b.title, b.remarks, b.flag);
    });
    return v;
}

int count(store::Database& db, const QString& sql) {
    return db.openRecordset(sql).text(0).toInt();
}

// Two databases in one program folder: the one exported and the empty one imported into.
struct IcalFixture : ::testing::Test {
    Env env;
    std::unique_ptr<store::Database> source = store::Database::openWithoutJetConversion(
        env.makeDatabase(QStringLiteral("a.mdb")), store::password());
    std::unique_ptr<store::Database> target = store::Database::openWithoutJetConversion(
        env.makeDatabase(QStringLiteral("b.mdb")), store::password());

    void SetUp() override {
        addPlainCalendar(*target, QStringLiteral("20240101"), QStringLiteral("20241231"));
    }
    interop::ImportResult importText(const QByteArray& text,
                                     const QString& zone = QStringLiteral("Asia/Tokyo")) {
        interop::ImportOptions o;
        o.zoneId = zone;
        return interop::importCalendar(*target, text, o);
    }
};

// ---- Round trip ----

struct RoundTripCase {
    const char* name;
    std::vector<Row> rows;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

const QString kLongTitle = QString(10000, QChar(0x4E88));  // 予 × 10,000

const std::vector<RoundTripCase> kRoundTrips = {
    {"one_row", {{"20240105", "0900", "1030", "会議", " ", "1"}}},
    {"three_days_as_registered",
     {{"20240501", "2200", "2400", "旅行", "持ち物\nパスポート", "2"},
      {"20240502", "0000", "2400", "旅行", "持ち物\nパスポート", "2"},
      {"20240503", "0000", "1000", "旅行", "持ち物\nパスポート", "2"}}},
    {"ending_at_2400", {{"20240105", "2200", "2400", "夜勤", " ", "3"}}},
    {"ending_at_0000_of_next_day",
     {{"20240105", "2200", "2400", "夜勤", " ", "1"},
      {"20240106", "0000", "0000", "夜勤", " ", "1"}}},
    {"whole_days",
     {{"20240810", "0000", "2400", "夏休み", " ", "4"},
      {"20240811", "0000", "2400", "夏休み", " ", "4"},
      {"20240812", "0000", "2400", "夏休み", " ", "4"}}},
    {"one_whole_day", {{"20240229", "0000", "2400", "閏日", " ", "1"}}},
    {"quotes_and_separators", {{"20240105", "0900", "1000", "It's \"ok\", a;b\\c:d", "'\"", "1"}}},
    {"line_breaks", {{"20240105", "0900", "1000", "一行目\n二行目", "a\n\nb\n", "1"}}},
    {"carriage_returns", {{"20240105", "0900", "1000", "x", "Jet の備考\r\n二行目", "1"}}},
    {"emoji", {{"20240105", "0900", "1000", "🎂誕生日👨‍👩‍👧", "🎉", "2"}}},
    {"long_title", {{"20240105", "0900", "1000", kLongTitle, " ", "1"}}},
    {"blank_edges", {{"20240105", "0900", "1000", "  ", "  前後に空白  ", "1"}}},
    {"two_equal_appointments",
     {{"20240105", "0900", "1000", "同じ", " ", "1"},
      {"20240105", "0900", "1000", "同じ", " ", "1"}}},
    {"equal_rows_on_following_days_stay_apart",
     {{"20240105", "2300", "2400", "a", " ", "1"},
      {"20240106", "0000", "0100", "a", " ", "1"},
      {"20240106", "0000", "0100", "a", " ", "1"}}},
    {"clock_change_hour", {{"20240331", "0230", "0300", "時計の変わる時間", " ", "1"}}},
    {"minutes_off_the_grid", {{"20240105", "0915", "0947", "外から来た予定", " ", "1"}}},
};

class RoundTrip : public IcalFixture,
                  public ::testing::WithParamInterface<std::tuple<RoundTripCase, const char*>> {};

TEST_P(RoundTrip, GivesTheSameRows) {
    const auto& [c, zone] = GetParam();
    for (const Row& r : c.rows) addAppointment(*source, r);
    interop::ExportOptions eo;
    eo.zoneId = QString::fromLatin1(zone);
    const interop::ExportResult out = interop::exportCalendar(*source, eo);
    interop::ImportResult in = importText(out.text, QString::fromLatin1(zone));
    EXPECT_EQ(in.unreadable, 0) << in.reasons.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(in.added, out.events);
    EXPECT_EQ(sorted(testing_support::rows(*target)), sorted(c.rows))
        << out.text.left(3000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kRoundTrips),
                                            ::testing::Values("Asia/Tokyo", "Europe/Berlin",
                                                              "UTC")),
                         [](const auto& info) {
                             QString z = QString::fromLatin1(std::get<1>(info.param));
                             z.replace(QLatin1Char('/'), QLatin1Char('_'));
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    z.toStdString();
                         });

// ---- What an export holds ----

QByteArray withoutStamps(QByteArray text) {
    QByteArrayList kept;
    for (const QByteArray& line : text.split('\n'))
        if (!line.startsWith("DTSTAMP:")) kept << line;
    return kept.join('\n');
}

// The export reuses one component for its events and writes long exports in parts on
// several threads; each event must come out as the event of its appointment alone, in order,
// also after events of another kind (whole days, with and without description or encoded
// copies), in every kind of zone.
TEST_F(IcalFixture, EveryExportedEventIsTheEventOfItsAppointmentAlone) {
    constexpr int kYears = 120;  // enough appointments for more than one part
    {
        store::Transaction t(*source);
        for (int k = 0; k < kYears; ++k)
            for (const RoundTripCase& c : kRoundTrips)
                for (Row r : c.rows) {
                    r.date = QDate::fromString(r.date, QStringLiteral("yyyyMMdd"))
                                 .addYears(k)
                                 .toString(QStringLiteral("yyyyMMdd"));
                    addAppointment(*source, r);
                }
        // Last of all, so in the last part: a row that cannot be written is counted there.
        addAppointment(*source, {"21991231", "25:00", "2600", "壊れた行", " ", "1"});
        t.commit();
    }
    for (const char* zoneId : {"Asia/Tokyo", "UTC", "Nowhere/Floating"}) {
        SCOPED_TRACE(zoneId);
        interop::ExportOptions eo;
        eo.zoneId = QString::fromLatin1(zoneId);
        const interop::LocalZone zone = interop::localZone(eo.zoneId);
        const interop::ExportResult out = interop::exportCalendar(*source, eo);
        const QByteArray& text = out.text;
        EXPECT_EQ(out.events, 19 * kYears);
        EXPECT_EQ(out.skipped, 1);
        EXPECT_EQ(out.reasons, QStringList{QStringLiteral("「壊れた行」時間が正しくありません")});
        const QString identity = interop::databaseIdentity(*source);
        QByteArray expected;
        const std::vector<interop::Appointment> appointments =
            interop::groupAppointments(interop::readRows(*source));
        for (const interop::Appointment& a : appointments) {
            if (a.rows.front().row.title == QStringLiteral("壊れた行")) continue;
            interop::Component ev =
                interop::toVEvent(a, interop::appointmentUid(identity, a), zone);
            char* s = icalcomponent_as_ical_string_r(ev.get());
            expected += s;
            icalmemory_free_buffer(s);
        }
        const qsizetype first = text.indexOf("BEGIN:VEVENT");
        ASSERT_GE(first, 0);
        EXPECT_EQ(withoutStamps(text.mid(first).chopped(int(strlen("END:VCALENDAR\r\n")))),
                  withoutStamps(expected));
        EXPECT_EQ(text.count("BEGIN:VEVENT"), 19 * kYears);
        EXPECT_EQ(appointments.size(), 19u * kYears + 1);
    }
}

TEST_F(IcalFixture, ExportJoinsSplitDaysAndWritesWholeDaysAsDates) {
    for (const Row& r : kRoundTrips[1].rows) addAppointment(*source, r);
    for (const Row& r : kRoundTrips[4].rows) addAppointment(*source, r);
    addAppointment(*source, {"20240105", "0900", "1000", "単発", "メモ", "3"});
    interop::ExportOptions eo;
    eo.zoneId = QStringLiteral("Asia/Tokyo");
    const interop::ExportResult out = interop::exportCalendar(*source, eo);
    const QString text = QString::fromUtf8(out.text);
    EXPECT_EQ(out.events, 3);
    EXPECT_EQ(text.count(QLatin1String("BEGIN:VEVENT")), 3);
    EXPECT_TRUE(text.contains(QLatin1String("DTSTART;TZID=Asia/Tokyo:20240501T220000\r\n")));
    EXPECT_TRUE(text.contains(QLatin1String("DTEND;TZID=Asia/Tokyo:20240503T100000\r\n")));
    EXPECT_TRUE(text.contains(QLatin1String("DTSTART;VALUE=DATE:20240810\r\n")));
    EXPECT_TRUE(text.contains(QLatin1String("DTEND;VALUE=DATE:20240813\r\n")));
    EXPECT_TRUE(text.contains(QLatin1String("BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\n")));
    EXPECT_TRUE(text.contains(QLatin1String("X-KROMO-FLAG:3\r\n")));
    // The single-space remarks are no description.
    EXPECT_EQ(text.count(QLatin1String("DESCRIPTION:")), 2);
}

TEST_F(IcalFixture, ExportChoosesTheAppointmentsOfTheDaysWhole) {
    for (const Row& r : kRoundTrips[1].rows) addAppointment(*source, r);  // 1 to 3 May
    addAppointment(*source, {"20240504", "0900", "1000", "後", " ", "1"});
    addAppointment(*source, {"20240430", "0900", "1000", "前", " ", "1"});
    interop::ExportOptions eo;
    eo.zoneId = QStringLiteral("Asia/Tokyo");
    eo.from = QDate(2024, 5, 2);
    eo.to = QDate(2024, 5, 4);
    const interop::ExportResult out = interop::exportCalendar(*source, eo);
    EXPECT_EQ(out.events, 2);
    importText(out.text);
    std::vector<Row> want = kRoundTrips[1].rows;
    want.push_back({"20240504", "0900", "1000", "後", " ", "1"});
    EXPECT_EQ(sorted(testing_support::rows(*target)), sorted(want));
}

TEST_F(IcalFixture, RowsWithoutAValidDayOrTimeAreSkippedAndCounted) {
    // Rows that older data can hold; the editor refuses both.
    addAppointment(*source, {"20240431", "0900", "1000", "四月三十一日", " ", "1"});
    addAppointment(*source, {"20240105", "9:00", "1000", "時刻が変", " ", "1"});
    addAppointment(*source, {"20240106", "0900", "1000", "正しい", " ", "1"});
    const interop::ExportResult out = interop::exportCalendar(*source);
    EXPECT_EQ(out.events, 1);
    EXPECT_EQ(interop::exportMessage(out),
              QStringLiteral("予定を 1 件書き出しました（2 件は書き出せませんでした: "
                             "「時刻が変」時間が正しくありません、"
                             "「四月三十一日」日付が正しくありません）。"));
}

QStringList uids(const QByteArray& text) {
    QStringList out;
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("UID:")) out << QString::fromUtf8(line.mid(4).trimmed());
    return out;
}

TEST_F(IcalFixture, UidsAreStableAcrossExportsAndDifferBetweenDatabases) {
    const Row r{"20240105", "0900", "1000", "会議", " ", "1"};
    addAppointment(*source, r);
    addAppointment(*target, r);
    const QStringList first = uids(interop::exportCalendar(*source).text);
    addAppointment(*source, {"20240106", "0900", "1000", "追加", " ", "1"});
    const QStringList second = uids(interop::exportCalendar(*source).text);
    const QStringList other = uids(interop::exportCalendar(*target).text);
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(second.contains(first[0]));
    ASSERT_EQ(other.size(), 1);
    EXPECT_NE(other[0], first[0]);
    // The identity lives in a table of its own; スケジュール keeps its seven columns.
    EXPECT_EQ(count(*source, QStringLiteral("SELECT count(*) FROM 識別子 ;")), 1);
    EXPECT_EQ(source->openRecordset(QStringLiteral("SELECT * FROM スケジュール ;")).recordCount(),
              2);
}

// ---- Files as other calendars write them ----

struct ImportCase {
    const char* name;
    const char* events;  // the VCALENDAR's components
    std::vector<Row> rows;
};

QByteArray calendar(const char* body) {
    QByteArray text =
        QByteArray("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n") + body + "END:VCALENDAR\n";
    text.replace("\n", "\r\n");
    return text;
}

const char kBerlin[] =
    "BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nX-LIC-LOCATION:Europe/Berlin\n"
    "BEGIN:DAYLIGHT\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\nTZNAME:CEST\nDTSTART:19700329T020000\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\n"
    "BEGIN:STANDARD\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nTZNAME:CET\nDTSTART:19701025T030000\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nEND:STANDARD\nEND:VTIMEZONE\n";

const std::vector<ImportCase> kImports = {
    {"utc_with_rrule_and_exdate",
     "BEGIN:VEVENT\nUID:a@google.com\nDTSTAMP:20240101T000000Z\nDTSTART:20240102T000000Z\n"
     "DTEND:20240102T010000Z\nRRULE:FREQ=DAILY;COUNT=4\nEXDATE:20240103T000000Z\nSUMMARY:朝会\nEND:"
     "VEVENT\n",
     {{"20240102", "0900", "1000", "朝会", " ", "1"},
      {"20240104", "0900", "1000", "朝会", " ", "1"},
      {"20240105", "0900", "1000", "朝会", " ", "1"}}},
    {"tzid_with_vtimezone",
     nullptr,  // filled below with kBerlin
     {{"20240715", "1700", "1830", "Berlin", " ", "1"},
      {"20240115", "1800", "1900", "Winter", " ", "1"}}},
    {"windows_zone_name",
     "BEGIN:VEVENT\nUID:o1\nDTSTART;TZID=Tokyo Standard Time:20240110T093000\n"
     "DTEND;TZID=Tokyo Standard Time:20240110T100000\nSUMMARY:Outlook\nEND:VEVENT\n"
     "BEGIN:VEVENT\nUID:o2\nDTSTART;TZID=W. Europe Standard Time:20240110T100000\n"
     "DTEND;TZID=W. Europe Standard Time:20240110T110000\nSUMMARY:Outlook2\nEND:VEVENT\n",
     {{"20240110", "0930", "1000", "Outlook", " ", "1"},
      {"20240110", "1800", "1900", "Outlook2", " ", "1"}}},
    {"iana_tzid_without_vtimezone",
     "BEGIN:VEVENT\nUID:n1\nDTSTART;TZID=America/New_York:20240110T190000\n"
     "DTEND;TZID=America/New_York:20240110T200000\nSUMMARY:NY\nEND:VEVENT\n",
     {{"20240111", "0900", "1000", "NY", " ", "1"}}},
    {"floating",
     "BEGIN:VEVENT\nUID:f1\nDTSTART:20240110T093000\nDTEND:20240110T101500\nSUMMARY:浮動\nEND:"
     "VEVENT\n",
     {{"20240110", "0930", "1015", "浮動", " ", "1"}}},
    {"all_day_several_days",
     "BEGIN:VEVENT\nUID:d1\nDTSTART;VALUE=DATE:20240110\nDTEND;VALUE=DATE:20240113\nSUMMARY:出張\n"
     "END:VEVENT\n"
     "BEGIN:VEVENT\nUID:d2\nDTSTART;VALUE=DATE:20240120\nSUMMARY:記念日\nEND:VEVENT\n",
     {{"20240110", "0000", "2400", "出張", " ", "1"},
      {"20240111", "0000", "2400", "出張", " ", "1"},
      {"20240112", "0000", "2400", "出張", " ", "1"},
      {"20240120", "0000", "2400", "記念日", " ", "1"}}},
    {"all_day_repeated",
     "BEGIN:VEVENT\nUID:y1\nDTSTART;VALUE=DATE:20240110\nDTEND;VALUE=DATE:20240112\nRRULE:FREQ="
     "MONTHLY;COUNT=3\n"
     "EXDATE;VALUE=DATE:20240310\nSUMMARY:月例\nEND:VEVENT\n",
     {{"20240110", "0000", "2400", "月例", " ", "1"},
      {"20240111", "0000", "2400", "月例", " ", "1"},
      {"20240210", "0000", "2400", "月例", " ", "1"},
      {"20240211", "0000", "2400", "月例", " ", "1"}}},
    {"override_by_recurrence_id",
     "BEGIN:VEVENT\nUID:w1\nDTSTART;TZID=Asia/Tokyo:20240108T100000\nDTEND;TZID=Asia/"
     "Tokyo:20240108T110000\n"
     "RRULE:FREQ=WEEKLY;COUNT=4\nSUMMARY:定例\nEND:VEVENT\n"
     "BEGIN:VEVENT\nUID:w1\nRECURRENCE-ID;TZID=Asia/Tokyo:20240115T100000\n"
     "DTSTART;TZID=Asia/Tokyo:20240116T140000\nDTEND;TZID=Asia/"
     "Tokyo:20240116T150000\nSUMMARY:定例（変更）\n"
     "END:VEVENT\n"
     "BEGIN:VEVENT\nUID:w1\nRECURRENCE-ID;TZID=Asia/Tokyo:20240122T100000\nDTSTART;TZID=Asia/"
     "Tokyo:20240122T100000\n"
     "DTEND;TZID=Asia/Tokyo:20240122T110000\nSTATUS:CANCELLED\nSUMMARY:定例\nEND:VEVENT\n",
     {{"20240108", "1000", "1100", "定例", " ", "1"},
      {"20240116", "1400", "1500", "定例（変更）", " ", "1"},
      {"20240129", "1000", "1100", "定例", " ", "1"}}},
    {"duration_over_midnight",
     "BEGIN:VEVENT\nUID:u1\nDTSTART;TZID=Asia/"
     "Tokyo:20240110T230000\nDURATION:PT3H\nSUMMARY:夜行\nEND:VEVENT\n",
     {{"20240110", "2300", "2400", "夜行", " ", "1"},
      {"20240111", "0000", "0200", "夜行", " ", "1"}}},
    {"folded_lines_location_and_description",
     "BEGIN:VEVENT\nUID:l1\nDTSTART:20240110T090000\nDTEND:20240110T100000\nSUMMARY:"
     "とても長い件名\n"
     " が折り返されて\n 続く\nDESCRIPTION:一行目\\n二行目\nLOCATION:会議室A\\, 3階\nEND:VEVENT\n",
     {{"20240110", "0900", "1000", "とても長い件名が折り返されて続く",
       "一行目\n二行目\n場所: 会議室A, 3階", "1"}}},
    {"empty_summary_and_todo_ignored",
     "BEGIN:VTODO\nUID:t1\nDTSTART:20240110T090000\nSUMMARY:やること\nEND:VTODO\n"
     "BEGIN:VEVENT\nUID:e1\nDTSTART:20240110T090000\nDTEND:20240110T100000\nSUMMARY:\nEND:VEVENT\n",
     {{"20240110", "0900", "1000", "（件名なし）", " ", "1"}}},
    {"cancelled_event_left_out",
     "BEGIN:VEVENT\nUID:c1\nDTSTART:20240110T090000\nDTEND:20240110T100000\nSTATUS:"
     "CANCELLED\nSUMMARY:x\n"
     "END:VEVENT\n",
     {}},
    {"rdate_added",
     "BEGIN:VEVENT\nUID:r1\nDTSTART:20240110T090000\nDTEND:20240110T100000\nRDATE:20240112T090000,"
     "20240115T090000\n"
     "SUMMARY:追加日\nEND:VEVENT\n",
     {{"20240110", "0900", "1000", "追加日", " ", "1"},
      {"20240112", "0900", "1000", "追加日", " ", "1"},
      {"20240115", "0900", "1000", "追加日", " ", "1"}}},
};

TEST_F(IcalFixture, ImportsFilesAsOtherCalendarsWriteThem) {
    const std::string berlin =
        std::string(kBerlin) +
        "BEGIN:VEVENT\nUID:b1\nDTSTART;TZID=Europe/Berlin:20240715T100000\n"
        "DTEND;TZID=Europe/Berlin:20240715T113000\nSUMMARY:Berlin\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:b2\nDTSTART;TZID=Europe/Berlin:20240115T100000\n"
        "DTEND;TZID=Europe/Berlin:20240115T110000\nSUMMARY:Winter\nEND:VEVENT\n";
    for (const ImportCase& c : kImports) {
        SCOPED_TRACE(c.name);
        target->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        const interop::ImportResult r = importText(calendar(c.events ? c.events : berlin.c_str()));
        EXPECT_EQ(r.unreadable, 0) << r.reasons.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(sorted(testing_support::rows(*target)), sorted(c.rows));
    }
}

TEST_F(IcalFixture, RecurrenceEndsAtTheLastDayOfTheCalendar) {
    importText(
        calendar("BEGIN:VEVENT\nUID:x\nDTSTART:20241229T090000\nDTEND:20241229T100000\n"
                 "RRULE:FREQ=DAILY\nSUMMARY:毎日\nEND:VEVENT\n"));
    EXPECT_EQ(sorted(testing_support::rows(*target)),
              (std::vector<Row>{{"20241229", "0900", "1000", "毎日", " ", "1"},
                                {"20241230", "0900", "1000", "毎日", " ", "1"},
                                {"20241231", "0900", "1000", "毎日", " ", "1"}}));
}

// The rows of the target whose title is `title`.
std::vector<Row> rowsTitled(store::Database& db, const QString& title) {
    std::vector<Row> out;
    for (const Row& r : testing_support::rows(db))
        if (r.title == title) out.push_back(r);
    return out;
}

TEST_F(IcalFixture, SecondImportOfTheSameFileAddsNothing) {
    const QByteArray text = calendar(kImports[0].events);
    const interop::ImportResult first = importText(text);
    const interop::ImportResult second = importText(text);
    EXPECT_EQ(first.added, 3);
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.existing, 3);
    EXPECT_EQ(testing_support::rows(*target).size(), 3u);
    EXPECT_EQ(interop::importMessage(second),
              QStringLiteral("予定を 0 件読み込みました（3 件は既にありました）。"));
}

TEST_F(IcalFixture, AFileThatReachesBeforeTheCalendarImportsTheSameTwice) {
    // The single event builds January 2020; the rule is read from there at the first import
    // as at the second, not from its DTSTART nor from the calendar's first day before.
    const QByteArray text = calendar(
        "BEGIN:VEVENT\nUID:o\nDTSTART:20200105T090000\nSUMMARY:昔\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:d\nDTSTART:20191220T080000\nRRULE:FREQ=WEEKLY\n"
        "SUMMARY:週\nEND:VEVENT\n");
    const interop::ImportResult first = importText(text);
    const std::vector<Row> weekly = sorted(rowsTitled(*target, QStringLiteral("週")));
    ASSERT_FALSE(weekly.empty());
    EXPECT_EQ(weekly.front().date, QStringLiteral("20200103"));
    EXPECT_EQ(weekly.back().date, QStringLiteral("20241227"));
    const interop::ImportResult second = importText(text);
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.existing, first.added);
}

TEST_F(IcalFixture, MissingMonthsOfTheCalendarAreBuilt) {
    const interop::ImportResult r =
        importText(calendar("BEGIN:VEVENT\nUID:m\nDTSTART:20300131T230000\nDTEND:"
                            "20300201T010000\nSUMMARY:遠い先\nEND:VEVENT\n"
                            "BEGIN:VEVENT\nUID:n\nDTSTART:20240601T090000\nDTEND:"
                            "20240601T100000\nSUMMARY:今年\nEND:VEVENT\n"));
    EXPECT_EQ(r.months, (QStringList{"203001", "203002"}));
    EXPECT_EQ(count(*target, QStringLiteral("SELECT count(*) FROM 日付 WHERE 日付 LIKE '2030*' ;")),
              31 + 28);
    EXPECT_EQ(count(*target, QStringLiteral("SELECT count(*) FROM 日付 WHERE 日付 = '20240601' ;")),
              1);
}

TEST_F(IcalFixture, UnreadableEventIsSkippedCountedAndNamed) {
    const interop::ImportResult r =
        importText(calendar("BEGIN:VEVENT\nUID:ok\nDTSTART:20240110T090000\nDTEND:"
                            "20240110T100000\nSUMMARY:読める\nEND:VEVENT\n"
                            "BEGIN:VEVENT\nUID:bad1\nSUMMARY:開始なし\nEND:VEVENT\n"
                            "BEGIN:VEVENT\nUID:bad2\nDTSTART;TZID=Mars/"
                            "Olympus:20240110T090000\nSUMMARY:火星\nEND:VEVENT\n"
                            "BEGIN:VEVENT\nUID:bad3\nDTSTART:20240110T090000\nDTEND:"
                            "20240109T090000\nSUMMARY:逆転\nEND:VEVENT\n"));
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(r.unreadable, 3);
    EXPECT_EQ(testing_support::rows(*target).size(), 1u);
    EXPECT_EQ(
        interop::importMessage(r),
        QStringLiteral(
            "予定を 1 件読み込みました（3 件は読めませんでした: 「開始なし」開始日時がありません、"
            "「火星」時間帯「Mars/Olympus」が分かりません、「逆転」終了が開始より前です）。"));
}

TEST_F(IcalFixture, RunawayRecurrenceStopsTheImportAndWritesNothing) {
    addAppointment(*target, {"20240105", "0900", "1000", "前から", " ", "1"});
    try {
        importText(
            calendar("BEGIN:VEVENT\nUID:x\nDTSTART:20240101T000000Z\nDTEND:20240101T000100Z\n"
                     "RRULE:FREQ=MINUTELY\nSUMMARY:暴走\nEND:VEVENT\n"));
        FAIL() << "imported";
    } catch (const interop::CapError& e) {
        EXPECT_STREQ(e.what(), "予定が 200000 件を超えるため、読み込みを中止しました");
    }
    EXPECT_EQ(testing_support::rows(*target).size(), 1u);
}

TEST_F(IcalFixture, AnEventOverMoreDaysThanAnImportHoldsIsUnreadable) {
    QElapsedTimer clock;
    clock.start();
    const interop::ImportResult r =
        importText(calendar("BEGIN:VEVENT\nUID:x\nDTSTART:04230101T100000\nDTEND:"
                            "20240101T100000\nSUMMARY:千六百年\nEND:VEVENT\n"
                            "BEGIN:VEVENT\nUID:y\nDTSTART:20240110T090000\nDTEND:"
                            "20240110T100000\nSUMMARY:普通\nEND:VEVENT\n"));
    EXPECT_EQ(r.reasons, QStringList{"「千六百年」期間が長すぎます"});
    EXPECT_EQ(testing_support::rows(*target).size(), 1u);
    EXPECT_LT(clock.elapsed(), 5000);  // refused before its rows are made
}

// ---- Hostile files ----

QByteArray repeated(int n, const std::function<QByteArray(int)>& line) {
    QByteArray out;
    for (int i = 0; i < n; ++i) out += line(i);
    return out;
}

// The wall time so many hours and minutes after 2024 began.
QByteArray floatingTime(int hours, int minutes = 0) {
    const QDateTime t = QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc())
                            .addSecs(qint64{hours} * 3600 + qint64{minutes} * 60);
    return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
}

// Each file beside a plain event: it is read within its time, its hostile event skipped and
// named or read as it says, and the plain one always arrives.
TEST_F(IcalFixture, HostileEventsAreBoundedAndTheRestOfTheFileArrives) {
    const QByteArray plain =
        "BEGIN:VEVENT\nUID:plain\nDTSTART:20240110T090000\nDTEND:20240110T100000\n"
        "SUMMARY:普通\nEND:VEVENT\n";
    const QByteArray everyList =
        "FREQ=YEARLY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;BYMONTHDAY=" +
        repeated(31, [](int i) { return QByteArray::number(i + 1) + (i < 30 ? "," : ""); }) +
        ";BYDAY=MO,TU,WE,TH,FR,SA,SU;BYHOUR=" +
        repeated(24, [](int i) { return QByteArray::number(i) + (i < 23 ? "," : ""); }) +
        ";BYMINUTE=" +
        repeated(60, [](int i) { return QByteArray::number(i) + (i < 59 ? "," : ""); }) +
        ";BYSECOND=" +
        repeated(60, [](int i) { return QByteArray::number(i) + (i < 59 ? "," : ""); }) +
        ";BYSETPOS=1";
    const QByteArray hourly =
        "BEGIN:VEVENT\nUID:h\nDTSTART;TZID=Asia/Tokyo:20240101T000000\n"
        "DTEND;TZID=Asia/Tokyo:20240101T003000\nRRULE:FREQ=HOURLY\nSUMMARY:毎時\n";
    const struct {
        const char* name;
        QByteArray events;
        QStringList reasons;
        int hostileRows;  // rows of the hostile event's title ("x" unless told)
        const char* title;
    } cases[] = {
        {"minutely_rule_for_30_february_from_year_1",
         "BEGIN:VEVENT\nUID:a\nDTSTART:00010101T000000\nDTEND:00010101T000100\n"
         "RRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30\nSUMMARY:x\nEND:VEVENT\n",
         // No occurrence but DTSTART, before the calendar's days.
         {},
         0,
         "x"},
        {"twenty_monthly_rules_for_30_february",
         repeated(20,
                  [](int i) {
                      return "BEGIN:VEVENT\nUID:m" + QByteArray::number(i) +
                             "\nDTSTART:20240105T090000\nDTEND:20240105T100000\n"
                             "RRULE:FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30\nSUMMARY:x\nEND:VEVENT\n";
                  }),
         {},
         20,
         "x"},
        {"secondly_rule_once_a_day_from_1900",
         "BEGIN:VEVENT\nUID:s\nDTSTART:19000101T090000\nDTEND:19000101T100000\n"
         "RRULE:FREQ=SECONDLY;BYHOUR=9;BYMINUTE=0;BYSECOND=0\nSUMMARY:毎秒\nEND:VEVENT\n",
         {"「毎秒」繰り返しの計算が多すぎます"},
         0,
         "毎秒"},
        {"yearly_rule_with_every_list",
         "BEGIN:VEVENT\nUID:y\nDTSTART:20240101T000000\nDTEND:20240101T000100\nRRULE:" + everyList +
             "\nSUMMARY:全部\nEND:VEVENT\n",
         {"「全部」繰り返しの計算が多すぎます"},
         0,
         "全部"},
        {"zone_that_changes_every_second",
         "BEGIN:VTIMEZONE\nTZID:Every/Second\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
         "TZOFFSETFROM:+0900\nTZOFFSETTO:+0900\nRRULE:FREQ=SECONDLY\nEND:STANDARD\n"
         "END:VTIMEZONE\n"
         "BEGIN:VEVENT\nUID:z\nDTSTART;TZID=Every/Second:20240110T090000\n"
         "DTEND;TZID=Every/Second:20240110T100000\nSUMMARY:時計\nEND:VEVENT\n",
         {"「時計」時間帯「Every/Second」の規則が細かすぎます"},
         0,
         "時計"},
        {"100000_exdates",
         hourly +
             repeated(100000,
                      [](int i) {
                          // The first day's hours, then times no occurrence has.
                          return "EXDATE;TZID=Asia/Tokyo:" +
                                 (i < 24 ? floatingTime(i) : floatingTime(i, 30)) + "\n";
                      }) +
             "END:VEVENT\n",
         {},
         366 * 24 - 24,
         "毎時"},
        {"20000_overrides",
         "BEGIN:VEVENT\nUID:t\nDTSTART;TZID=Asia/Tokyo:20240101T000000\n"
         "DTEND;TZID=Asia/Tokyo:20240101T000500\nRRULE:FREQ=MINUTELY;INTERVAL=10\n"
         "SUMMARY:十分毎\nEND:VEVENT\n" +
             repeated(20000,
                      [](int i) {
                          // 8,000 occurrences moved by three minutes, and 12,000 overrides of
                          // occurrences there are not.
                          const int at = i < 8000 ? i * 10 : (i - 8000) * 10 + 5;
                          return "BEGIN:VEVENT\nUID:t\nRECURRENCE-ID;TZID=Asia/Tokyo:" +
                                 floatingTime(0, at) +
                                 "\nDTSTART;TZID=Asia/Tokyo:" + floatingTime(0, at + 3) +
                                 "\nDTEND;TZID=Asia/Tokyo:" + floatingTime(0, at + 4) +
                                 "\nSUMMARY:十分毎\nEND:VEVENT\n";
                      }),
         {},
         366 * 144 - 8000 + 20000,
         "十分毎"},
        {"line_of_16_mib",
         "BEGIN:VEVENT\nUID:l\nDTSTART:20240110T090000\nSUMMARY:長い行\nDESCRIPTION:" +
             QByteArray(16 << 20, 'a') + "\nEND:VEVENT\n",
         {"「長い行」行が長すぎます"},
         0,
         "長い行"},
        {"event_over_4_mib",
         "BEGIN:VEVENT\nUID:b\nDTSTART:20240110T090000\nSUMMARY:大きい\n" +
             repeated(40, [](int) { return "X-FILL:" + QByteArray(128 << 10, 'b') + "\n"; }) +
             "END:VEVENT\n",
         {"「大きい」予定が大きすぎます"},
         0,
         "大きい"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        target->execute(QStringLiteral("DELETE FROM 日付 WHERE 日付 < '20240101' ;"));
        const QByteArray text = calendar((c.events + plain).constData());
        QElapsedTimer clock;
        clock.start();
        const interop::ImportResult r = importText(text);
        EXPECT_LT(clock.elapsed(), testing_support::timeLimitMs(3000));
        EXPECT_EQ(r.reasons, c.reasons);
        EXPECT_EQ(rowsTitled(*target, QStringLiteral("普通")).size(), 1u);
        EXPECT_EQ(rowsTitled(*target, QString::fromUtf8(c.title)).size(),
                  static_cast<std::size_t>(c.hostileRows));
    }
}

TEST_F(IcalFixture, AFileSpendsABoundedBudgetOnItsRules) {
    // Each rule wastes some 9,600 steps, within what one event may: together they are over
    // what a file may, and those after the budget is spent are named.
    const QByteArray events = repeated(300, [](int i) {
        return "BEGIN:VEVENT\nUID:" + QByteArray::number(i) +
               "\nDTSTART:20240110T000000\nRRULE:FREQ=SECONDLY;UNTIL=20240110T024000;"
               "BYMINUTE=0;BYSECOND=0\nSUMMARY:秒\nEND:VEVENT\n";
    });
    QElapsedTimer clock;
    clock.start();
    const interop::ImportResult r = importText(calendar(events.constData()));
    EXPECT_LT(clock.elapsed(), testing_support::timeLimitMs(3000));
    const int skipped =
        static_cast<int>(r.reasons.count(QStringLiteral("「秒」繰り返しの計算が多すぎます")));
    EXPECT_EQ(skipped, r.unreadable);
    EXPECT_GT(skipped, 100);
    EXPECT_LT(skipped, 300);
    // Those read are whole: three hours each.
    EXPECT_EQ(rowsTitled(*target, QStringLiteral("秒")).size(), std::size_t(3 * (300 - skipped)));
}

TEST_F(IcalFixture, RuleExpandedInBoundedStepsGivesWhatLibicalGives) {
    addPlainCalendar(*target, QStringLiteral("20250101"), QStringLiteral("20271231"));
    const QDate first(2024, 1, 1), last(2027, 12, 31);
    const struct {
        const char* rule;
        const char* start;
    } cases[] = {
        {"FREQ=HOURLY;INTERVAL=5", "20231201T013000"},
        {"FREQ=DAILY;BYHOUR=8,20;BYMINUTE=0,15,30,45", "20240101T080000"},
        {"FREQ=DAILY;INTERVAL=3", "20150302T070000"},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH", "20200107T090000"},
        {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "20240131T180000"},
        {"FREQ=MONTHLY;BYMONTHDAY=31", "20190131T120000"},
        {"FREQ=MONTHLY;INTERVAL=5;BYDAY=-1FR", "20190104T080000"},
        {"FREQ=YEARLY;INTERVAL=3;BYMONTH=3,11;BYDAY=2SU", "20010311T020000"},
        {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "19960229T120000"},
        {"FREQ=DAILY;COUNT=1500", "20231215T100000"},
        {"FREQ=HOURLY;INTERVAL=7;UNTIL=20250301T000000", "20240101T000000"},
        {"FREQ=MINUTELY;INTERVAL=90;BYHOUR=9,10,11", "20240101T090000"},
        {"FREQ=HOURLY;BYHOUR=9,21;BYMINUTE=0,30", "20230101T033000"},
        {"FREQ=SECONDLY;INTERVAL=3600;BYMINUTE=5", "20240101T000500"},
    };
    // Floating times: the same wall times in every zone.
    for (const char* zone : {"Asia/Tokyo", "UTC", "America/New_York"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.rule);
            target->execute(QStringLiteral("DELETE FROM スケジュール ;"));
            // An import builds the months its rows need: the calendar begins in 2024 again.
            target->execute(QStringLiteral("DELETE FROM 日付 WHERE 日付 < '20240101' ;"));
            const QByteArray event = QByteArray("BEGIN:VEVENT\nUID:r\nDTSTART:") + c.start +
                                     "\nRRULE:" + c.rule + "\nSUMMARY:r\nEND:VEVENT\n";
            const interop::ImportResult r =
                importText(calendar(event.constData()), QString::fromLatin1(zone));
            EXPECT_EQ(r.reasons, QStringList{});
            // libical's own iterator, stepping from DTSTART to the end; DTSTART is one, in the
            // calendar's days.
            const icaltimetype start = icaltime_from_string(c.start);
            QStringList want;
            if (QDate(start.year, start.month, start.day) >= first)
                want << QString::asprintf("%04d%02d%02d%02d%02d", start.year, start.month,
                                          start.day, start.hour, start.minute);
            icalrecur_iterator* it =
                icalrecur_iterator_new(icalrecurrencetype_from_string(c.rule), start);
            ASSERT_NE(it, nullptr);
            for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
                 t = icalrecur_iterator_next(it)) {
                const QDate d(t.year, t.month, t.day);
                if (d > last) break;
                if (d >= first && icaltime_compare(t, start) != 0)
                    want << QString::asprintf("%04d%02d%02d%02d%02d", t.year, t.month, t.day,
                                              t.hour, t.minute);
            }
            icalrecur_iterator_free(it);
            QStringList got;
            for (const Row& row : testing_support::rows(*target)) got << row.date + row.start;
            got.sort();
            want.sort();
            EXPECT_EQ(got, want);
        }
}

TEST_F(IcalFixture, FilesOfOddShapeAreReadAsTheySay) {
    const struct {
        const char* name;
        QByteArray text;
        std::vector<Row> rows;
        QStringList reasons;
    } cases[] = {
        {"bare_events_without_vcalendar",
         "BEGIN:VEVENT\r\nUID:1\r\nDTSTART:20240110T090000\r\nDTEND:20240110T100000\r\n"
         "SUMMARY:一つ目\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:2\r\nDTSTART:20240111T090000\r\n"
         "SUMMARY:二つ目\r\nEND:VEVENT\r\n",
         {{"20240110", "0900", "1000", "一つ目", " ", "1"},
          {"20240111", "0900", "0900", "二つ目", " ", "1"}},
         {}},
        {"line_folded_inside_a_character",
         // 議 is E8 AD B0: the fold falls between its first and second octet.
         calendar("BEGIN:VEVENT\nUID:f\nDTSTART:20240110T090000\nDTEND:20240110T100000\n"
                  "SUMMARY:会\xE8\n \xAD\xB0室\nEND:VEVENT\n"),
         {{"20240110", "0900", "1000", "会議室", " ", "1"}},
         {}},
        {"nested_vcalendar",
         calendar("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:n\nDTSTART:20240110T090000\n"
                  "DTEND:20240110T100000\nSUMMARY:入れ子\nEND:VEVENT\nEND:VCALENDAR\n"),
         {{"20240110", "0900", "1000", "入れ子", " ", "1"}},
         {}},
        {"last_day_of_year_9999",
         calendar(
             "BEGIN:VEVENT\nUID:e\nDTSTART;VALUE=DATE:99991231\nSUMMARY:最後の日\nEND:VEVENT\n"
             "BEGIN:VEVENT\nUID:t\nDTSTART:99991231T230000\nDURATION:PT1H\nSUMMARY:最後の時間\n"
             "END:VEVENT\n"),
         {{"99991231", "0000", "2400", "最後の日", " ", "1"},
          {"99991231", "2300", "2400", "最後の時間", " ", "1"}},
         {}},
        {"durations_past_what_libical_counts",
         // libical's parser wraps the seconds to 1,410,065,407 (16,320 days); the weeks fit,
         // but are 1.9 million years.
         calendar("BEGIN:VEVENT\nUID:d\nDTSTART:20240110T090000\nDURATION:PT99999999999S\n"
                  "SUMMARY:長すぎる\nEND:VEVENT\n"
                  "BEGIN:VEVENT\nUID:w\nDTSTART:20240110T090000\nDURATION:P99999999W\n"
                  "SUMMARY:もっと長い\nEND:VEVENT\n"),
         {},
         {"「長すぎる」期間が長すぎます", "「もっと長い」期間が長すぎます"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        interop::ImportResult r;
        try {
            r = importText(c.text);
        } catch (const interop::Error& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        EXPECT_EQ(r.reasons, c.reasons);
        EXPECT_EQ(sorted(testing_support::rows(*target)), sorted(c.rows));
    }
}

// ---- Files that are no iCalendar ----

TEST_F(IcalFixture, RefusesWhatIsNoICalendarAndWritesNothing) {
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "ファイルが空です"},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "テキストのファイルではありません"},
        {"html", "<!DOCTYPE html><html><body>BEGIN:VCALENDAR</body></html>",
         "iCalendar のファイルではありません"},
        {"truncated_header", "BEGIN:VCAL", "iCalendar のファイルではありません"},
        {"truncated_body", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nDTSTART:2024",
         "ファイルが途中で切れています"},
        {"shift_jis", "BEGIN:VCALENDAR\r\nSUMMARY:\x89\xEF\x8B\x63\r\nEND:VCALENDAR\r\n",
         "UTF-8 のテキストではありません"},
        {"shift_jis_across_a_fold", "BEGIN:VCALENDAR\r\nSUMMARY:\x89\r\n \xEF\r\nEND:VCALENDAR\r\n",
         "UTF-8 のテキストではありません"},
        {"folded_line_over_256_kib_outside_events",
         "BEGIN:VCALENDAR\r\nX-NOTE:" +
             repeated(30000, [](int) { return QByteArray("予定予定\r\n "); }) +
             "\r\nEND:VCALENDAR\r\n",
         "行が長すぎます"},
        {"line_over_256_kib_outside_events",
         "BEGIN:VCALENDAR\r\nX-NOTE:" + QByteArray(300 << 10, 'a') + "\r\nEND:VCALENDAR\r\n",
         "行が長すぎます"},
        {"event_cut_short", "BEGIN:VEVENT\r\nUID:1\r\nDTSTART:20240110T090000\r\n",
         "ファイルが途中で切れています"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            importText(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const interop::Error& e) {
            EXPECT_STREQ(e.what(), c.reason);
        }
        EXPECT_TRUE(testing_support::rows(*target).empty());
        EXPECT_EQ(count(*target, QStringLiteral("SELECT count(*) FROM 日付 ;")), 366);
    }
}

// ---- An independent reader ----

TEST_F(IcalFixture, PythonIcalendarReadsTheSameEvents) {
    for (const Row& r : kRoundTrips[1].rows) addAppointment(*source, r);
    for (const Row& r : kRoundTrips[4].rows) addAppointment(*source, r);
    addAppointment(*source,
                   {"20240105", "0900", "1000", "🎂" + kLongTitle.left(200), "備考\n二行目", "2"});
    const QString path = env.file(QStringLiteral("out.ics"));
    interop::ExportOptions eo;
    eo.zoneId = QStringLiteral("Europe/Berlin");
    ASSERT_EQ(interop::exportToFile(*source, path, eo).events, 3);

    const char* script = R"(
import json, sys
from icalendar import Calendar
cal = Calendar.from_ical(open(sys.argv[1], 'rb').read())
out = []
for ev in cal.walk('VEVENT'):
    s, e = ev.decoded('DTSTART'), ev.decoded('DTEND')
    out.append({'summary': str(ev.get('SUMMARY')), 'description': str(ev.get('DESCRIPTION', '')),
                'start': s.isoformat(), 'end': e.isoformat(), 'uid': str(ev.get('UID'))})
print(json.dumps(sorted(out, key=lambda x: x['start'])))
)";
    QProcess py;
    // Debian's own interpreter, where python3-icalendar is installed.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QString::fromUtf8(script), path});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << "python3-icalendar must be installed: "
                                << py.readAllStandardError().toStdString();
    const QJsonArray events = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    ASSERT_EQ(events.size(), 3);
    auto at = [&](int i, const char* key) {
        return events[i].toObject()[QLatin1String(key)].toString();
    };
    EXPECT_EQ(at(0, "summary"), "🎂" + kLongTitle.left(200));
    EXPECT_EQ(at(0, "description"), QStringLiteral("備考\n二行目"));
    EXPECT_EQ(at(0, "start"), QStringLiteral("2024-01-05T09:00:00+01:00"));
    EXPECT_EQ(at(0, "end"), QStringLiteral("2024-01-05T10:00:00+01:00"));
    EXPECT_EQ(at(1, "summary"), QStringLiteral("旅行"));
    EXPECT_EQ(at(1, "start"), QStringLiteral("2024-05-01T22:00:00+02:00"));
    EXPECT_EQ(at(1, "end"), QStringLiteral("2024-05-03T10:00:00+02:00"));
    EXPECT_EQ(at(2, "start"), QStringLiteral("2024-08-10"));
    EXPECT_EQ(at(2, "end"), QStringLiteral("2024-08-13"));
    EXPECT_TRUE(at(2, "uid").endsWith(QLatin1String("@kromo")));
}

}  // namespace
