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
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <functional>

#include "interop/ical.h"
#include "interop/ical_reader.h"
#include "peer_readers.h"
#include "store/appointment_days.h"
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
    return db.openRecordset(sql).firstText().toInt();
}

// The name of a test's zone in its name: "Asia_Tokyo".
std::string zoneName(const ::testing::TestParamInfo<const char*>& info) {
    return QString::fromLatin1(info.param)
        .replace(QLatin1Char('/'), QLatin1Char('_'))
        .toStdString();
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
    {"years_whose_rules_differ", testing_support::acrossYears()},
    {"no_length", {{"20240105", "1200", "1200", "長さなし", " ", "1"}}},
};

class RoundTrip : public IcalFixture,
                  public ::testing::WithParamInterface<std::tuple<RoundTripCase, const char*>> {};

TEST_P(RoundTrip, GivesTheSameRows) {
    const auto& [c, zone] = GetParam();
    testing_support::addAppointments(*source, c.rows);
    interop::ExportOptions eo;
    eo.zoneId = QString::fromLatin1(zone);
    const interop::ExportResult out = interop::exportCalendar(*source, eo);
    interop::ImportResult in = importText(out.text, QString::fromLatin1(zone));
    EXPECT_EQ(in.unreadable, 0) << in.reasons.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(in.added, out.events);
    EXPECT_EQ(sorted(testing_support::rows(*target)), sorted(c.rows))
        << out.text.left(3000).toStdString();
    // The import records the days of each event as the source had them recorded.
    const auto days = [](store::Database& db) {
        std::vector<std::size_t> sizes;
        for (const store::Appointment& a : store::appointmentsOf(db, store::allRows(db)))
            sizes.push_back(a.days.size());
        return sizes;
    };
    EXPECT_EQ(days(*target), days(*source));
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
            for (const RoundTripCase& c : kRoundTrips) {
                std::vector<Row> rows = c.rows;
                for (Row& r : rows)
                    r.date = QDate::fromString(r.date, QStringLiteral("yyyyMMdd"))
                                 .addYears(k)
                                 .toString(QStringLiteral("yyyyMMdd"));
                testing_support::addAppointments(*source, rows);
            }
        // Last of all, so in the last part: a row that cannot be written is counted there.
        addAppointment(*source, {"21991231", "25:00", "2600", "壊れた行", " ", "1"});
        t.commit();
    }
    for (const char* zoneId : {"Asia/Tokyo", "UTC", "Europe/Berlin", "Nowhere/Floating"}) {
        SCOPED_TRACE(zoneId);
        interop::ExportOptions eo;
        eo.zoneId = QString::fromLatin1(zoneId);
        const interop::LocalZone zone = interop::localZone(eo.zoneId);
        const interop::ExportResult out = interop::exportCalendar(*source, eo);
        const QByteArray& text = out.text;
        EXPECT_EQ(out.events, 28 * kYears);
        EXPECT_EQ(out.skipped, 1);
        EXPECT_EQ(out.reasons, QStringList{QStringLiteral("「壊れた行」時間が正しくありません")});
        const QString identity = interop::databaseIdentity(*source);
        QByteArray expected;
        const std::vector<store::Appointment> appointments =
            store::appointmentsOf(*source, store::allRows(*source));
        for (const store::Appointment& a : appointments) {
            if (a.title == QStringLiteral("壊れた行")) continue;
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
        EXPECT_EQ(text.count("BEGIN:VEVENT"), 28 * kYears);
        EXPECT_EQ(appointments.size(), 28u * kYears + 1);
    }
}

class ExportInZones : public IcalFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExportInZones, JoinsSplitDaysWritesWholeDaysAsDatesAndNoEndOfNoLength) {
    const QString zone = QString::fromLatin1(GetParam());
    const bool utc = zone == QLatin1String("UTC");
    testing_support::addAppointments(*source, kRoundTrips[1].rows);
    testing_support::addAppointments(*source, kRoundTrips[4].rows);
    addAppointment(*source, {"20240105", "0900", "1000", "単発", "メモ", "3"});
    addAppointment(*source, {"20240106", "1200", "1200", "長さなし", " ", "1"});
    interop::ExportOptions eo;
    eo.zoneId = zone;
    const interop::ExportResult out = interop::exportCalendar(*source, eo);
    const QString text = QString::fromUtf8(out.text);
    auto timeLine = [&](const char* name, const char* wall) {
        return utc ? QStringLiteral("%1:%2Z\r\n").arg(QLatin1String(name), QLatin1String(wall))
                   : QStringLiteral("%1;TZID=%2:%3\r\n")
                         .arg(QLatin1String(name), zone, QLatin1String(wall));
    };
    EXPECT_EQ(out.events, 4);
    EXPECT_EQ(text.count(QLatin1String("BEGIN:VEVENT")), 4);
    EXPECT_TRUE(text.contains(timeLine("DTSTART", "20240501T220000"))) << text.toStdString();
    EXPECT_TRUE(text.contains(timeLine("DTEND", "20240503T100000"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("DTSTART;VALUE=DATE:20240810\r\n")));
    EXPECT_TRUE(text.contains(QLatin1String("DTEND;VALUE=DATE:20240813\r\n")));
    // The appointment of no length has a start and no end.
    EXPECT_TRUE(text.contains(timeLine("DTSTART", "20240106T120000"))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1String("\r\nDTEND")), 3) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1String("BEGIN:VTIMEZONE\r\n")), utc ? 0 : 1);
    if (!utc) {
        EXPECT_TRUE(text.contains(QStringLiteral("BEGIN:VTIMEZONE\r\nTZID:%1\r\n").arg(zone)));
    }
    EXPECT_TRUE(text.contains(QLatin1String("X-KROMO-FLAG:3\r\n")));
    // The single-space remarks are no description.
    EXPECT_EQ(text.count(QLatin1String("DESCRIPTION:")), 2);
}

INSTANTIATE_TEST_SUITE_P(Zones, ExportInZones,
                         ::testing::Values("Asia/Tokyo", "UTC", "Europe/Berlin"), zoneName);

// A row that no writer of ours makes (another program's colour 7, remarks left empty) goes out
// as the page shows it: in the fourth colour, without remarks; it comes back so.
TEST_F(IcalFixture, ARowOfAnotherProgramGoesOutAsItIsShown) {
    addAppointment(*source, {"20240601", "0900", "1000", "他所の行", "", "7"});
    interop::ExportOptions eo;
    eo.zoneId = QStringLiteral("Asia/Tokyo");
    const interop::ExportResult out = interop::exportCalendar(*source, eo);
    EXPECT_EQ(out.events, 1);
    EXPECT_TRUE(out.text.contains("X-KROMO-FLAG:4\r\n")) << out.text.toStdString();
    EXPECT_FALSE(out.text.contains("DESCRIPTION")) << out.text.toStdString();
    importText(out.text);
    EXPECT_EQ(testing_support::rows(*target),
              (std::vector<Row>{{"20240601", "0900", "1000", "他所の行", " ", "4"}}));
}

TEST_F(IcalFixture, ExportChoosesTheAppointmentsOfTheDaysWhole) {
    testing_support::addAppointments(*source, kRoundTrips[1].rows);  // 1 to 3 May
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

// The VEVENTs of an export, each without its DTSTAMP, in order.
QByteArrayList eventsOf(const QByteArray& text) {
    QByteArrayList out;
    for (const QByteArray& part : withoutStamps(text).split('\n'))
        if (part.startsWith("BEGIN:VEVENT"))
            out << part;
        else if (!out.isEmpty() && !out.back().endsWith("END:VEVENT\r"))
            out.back() += '\n' + part;
    return out;
}

// A period's export reads only its days and what crosses its edges; what it writes must be
// what the whole table gives, filtered to the appointments with a day in the period.
TEST_F(IcalFixture, APeriodsExportIsTheWholeExportOfItsAppointments) {
    const Row rows[] = {
        // A trip from before the period into it, over whole days.
        {"20240427", "2200", "2400", "旅行", " ", "2"},
        {"20240428", "0000", "2400", "旅行", " ", "2"},
        {"20240429", "0000", "2400", "旅行", " ", "2"},
        {"20240430", "0000", "2400", "旅行", " ", "2"},
        {"20240501", "0000", "1000", "旅行", " ", "2"},
        // Whole days that run on past the period's end.
        {"20240530", "0000", "2400", "休み", " ", "4"},
        {"20240531", "0000", "2400", "休み", " ", "4"},
        {"20240601", "0000", "2400", "休み", " ", "4"},
        {"20240602", "0000", "2400", "休み", " ", "4"},
        // Two equal evenings before the first day and one morning on it that goes on from one of
        // them.
        {"20240430", "2300", "2400", "夜", " ", "1"},
        {"20240430", "2300", "2400", "夜", " ", "1"},
        {"20240501", "0000", "0100", "夜", " ", "1"},
        // An evening the day before that nothing continues, and a row of no length at midnight.
        {"20240430", "2000", "2400", "前夜", " ", "3"},
        {"20240501", "0000", "0000", "零", " ", "1"},
        {"20240429", "0000", "0000", "零", " ", "1"},
        // Plain days inside and outside.
        {"20240515", "0900", "1000", "会議", "資料", "1"},
        {"20240420", "0900", "1000", "前", " ", "1"},
        {"20240610", "0900", "1000", "後", " ", "1"},
    };
    // The trip, the whole days and one evening with its morning were each entered as one.
    testing_support::addAppointmentOverDays(*source, {rows[0], rows[1], rows[2], rows[3], rows[4]});
    testing_support::addAppointmentOverDays(*source, {rows[5], rows[6], rows[7], rows[8]});
    testing_support::addAppointmentOverDays(*source, {rows[9], rows[11]});
    for (const std::size_t i : {10, 12, 13, 14, 15, 16, 17}) addAppointment(*source, rows[i]);
    interop::ExportOptions whole;
    whole.zoneId = QStringLiteral("Asia/Tokyo");
    const QByteArrayList all = eventsOf(interop::exportCalendar(*source, whole).text);
    const std::vector<store::AppointmentRows> appointments =
        store::rowsByAppointment(*source, store::allRows(*source));
    ASSERT_EQ(all.size(), static_cast<qsizetype>(appointments.size()));
    const struct {
        QDate from, to;
        int events;
    } periods[] = {
        {{2024, 5, 1}, {2024, 5, 31}, 5}, {{2024, 4, 29}, {2024, 4, 29}, 2},
        {{2024, 6, 2}, {2024, 6, 30}, 2}, {{2024, 5, 2}, {2024, 5, 14}, 0},
        {{2024, 4, 30}, {2024, 5, 1}, 5},
    };
    for (const auto& p : periods) {
        SCOPED_TRACE(p.from.toString(Qt::ISODate).toStdString() + " " +
                     p.to.toString(Qt::ISODate).toStdString());
        interop::ExportOptions o = whole;
        o.from = p.from;
        o.to = p.to;
        const QString from = p.from.toString(QStringLiteral("yyyyMMdd"));
        const QString to = p.to.toString(QStringLiteral("yyyyMMdd"));
        QByteArrayList want;
        for (std::size_t i = 0; i < appointments.size(); ++i)
            if (std::any_of(appointments[i].rows.begin(), appointments[i].rows.end(),
                            [&](const store::StoredRow& r) {
                                return r.row.date >= from && r.row.date <= to;
                            }))
                want << all[static_cast<qsizetype>(i)];
        const interop::ExportResult out = interop::exportCalendar(*source, o);
        EXPECT_EQ(out.events, p.events);
        EXPECT_EQ(eventsOf(out.text), want);
    }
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
    EXPECT_EQ(source->openRecordset(QStringLiteral("SELECT * FROM スケジュール ;")).size(), 2u);
}

// ---- The zone written beside the events ----

// Each onset of a definition as "KIND wall time", in time order.
QStringList onsetsOf(icalcomponent* vtz) {
    QStringList out;
    for (icalcomponent* c = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT)) {
        const QString kind =
            QString::fromLatin1(icalcomponent_kind_to_string(icalcomponent_isa(c)));
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
            const icalproperty_kind k = icalproperty_isa(p);
            if (k == ICAL_DTSTART_PROPERTY || k == ICAL_RDATE_PROPERTY)
                out << kind + QLatin1Char(' ') +
                           QString::fromLatin1(icalproperty_get_value_as_string(p));
        }
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return a.section(QLatin1Char(' '), 1) < b.section(QLatin1Char(' '), 1);
    });
    return out;
}

TEST(ZoneDefinitionTest, HoldsTheOnsetsOfItsYearsAndTheOneInForceWhenTheyBegin) {
    const struct {
        const char* name;
        const char* zone;
        int first, last;
        QStringList onsets;
    } cases[] = {
        {"new_york_2006_before_the_rules_moved",
         "America/New_York",
         2006,
         2006,
         {"STANDARD 20051030T020000", "DAYLIGHT 20060402T020000", "STANDARD 20061029T020000"}},
        {"new_york_2007_after",
         "America/New_York",
         2007,
         2007,
         {"STANDARD 20061029T020000", "DAYLIGHT 20070311T020000", "STANDARD 20071104T020000"}},
        {"tokyo_summer_time_of_1949",
         "Asia/Tokyo",
         1949,
         1949,
         {"STANDARD 19480912T010000", "DAYLIGHT 19490403T000000", "STANDARD 19490911T010000"}},
        {"tokyo_since_1951", "Asia/Tokyo", 2020, 2024, {"STANDARD 19510909T010000"}},
        {"berlin_2024",
         "Europe/Berlin",
         2024,
         2024,
         {"STANDARD 20231029T030000", "DAYLIGHT 20240331T020000", "STANDARD 20241027T030000"}},
        // Past the years libical lists one by one, its rules without end: each from its first
        // onset in the span.
        {"new_york_by_rule",
         "America/New_York",
         2040,
         2041,
         {"STANDARD 20391106T020000", "DAYLIGHT 20400311T020000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const interop::Component vtz = interop::zoneDefinition(
            interop::localZone(QString::fromLatin1(c.zone)), c.first, c.last);
        ASSERT_TRUE(vtz);
        EXPECT_STREQ(
            icalproperty_get_tzid(icalcomponent_get_first_property(vtz.get(), ICAL_TZID_PROPERTY)),
            c.zone);
        EXPECT_EQ(onsetsOf(vtz.get()), c.onsets);
        char* text = icalcomponent_as_ical_string_r(vtz.get());
        EXPECT_FALSE(QByteArray(text).contains("UNTIL")) << text;
        icalmemory_free_buffer(text);
    }
    // A series without end from 2030 keeps the rules that begin later, in 2037 and 2038.
    const interop::Component open = interop::zoneDefinition(
        interop::localZone(QStringLiteral("America/New_York")), 2030, interop::kOpenEnd);
    ASSERT_TRUE(open);
    const QStringList onsets = onsetsOf(open.get());
    EXPECT_EQ(onsets.front(), QStringLiteral("STANDARD 20291104T020000"));
    EXPECT_EQ(onsets.back(), QStringLiteral("DAYLIGHT 20380314T020000"));
    char* text = icalcomponent_as_ical_string_r(open.get());
    EXPECT_EQ(QByteArray(text).count("RRULE:FREQ=YEARLY;"), 2) << text;
    icalmemory_free_buffer(text);
    // Times in UTC and floating times need no definition.
    EXPECT_FALSE(interop::zoneDefinition(interop::localZone(QStringLiteral("UTC")), 2024, 2024));
    EXPECT_FALSE(interop::zoneDefinition(interop::localZone(QStringLiteral("Nowhere/Floating")),
                                         2024, 2024));
}

// ---- Files as other calendars write them ----

// The rows of a file in the three zones of the import table. A case that gives only `tokyo`
// makes the same rows everywhere (floating times, dates, or none).
struct ImportCase {
    const char* name;
    std::string events;  // the VCALENDAR's components
    std::vector<Row> tokyo, utc = {}, berlin = {};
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
      {"20240105", "0900", "1000", "朝会", " ", "1"}},
     {{"20240102", "0000", "0100", "朝会", " ", "1"},
      {"20240104", "0000", "0100", "朝会", " ", "1"},
      {"20240105", "0000", "0100", "朝会", " ", "1"}},
     {{"20240102", "0100", "0200", "朝会", " ", "1"},
      {"20240104", "0100", "0200", "朝会", " ", "1"},
      {"20240105", "0100", "0200", "朝会", " ", "1"}}},
    {"tzid_with_vtimezone",
     std::string(kBerlin) +
         "BEGIN:VEVENT\nUID:b1\nDTSTART;TZID=Europe/Berlin:20240715T100000\n"
         "DTEND;TZID=Europe/Berlin:20240715T113000\nSUMMARY:Berlin\nEND:VEVENT\n"
         "BEGIN:VEVENT\nUID:b2\nDTSTART;TZID=Europe/Berlin:20240115T100000\n"
         "DTEND;TZID=Europe/Berlin:20240115T110000\nSUMMARY:Winter\nEND:VEVENT\n",
     {{"20240715", "1700", "1830", "Berlin", " ", "1"},
      {"20240115", "1800", "1900", "Winter", " ", "1"}},
     {{"20240715", "0800", "0930", "Berlin", " ", "1"},
      {"20240115", "0900", "1000", "Winter", " ", "1"}},
     {{"20240715", "1000", "1130", "Berlin", " ", "1"},
      {"20240115", "1000", "1100", "Winter", " ", "1"}}},
    {"windows_zone_name",
     "BEGIN:VEVENT\nUID:o1\nDTSTART;TZID=Tokyo Standard Time:20240110T093000\n"
     "DTEND;TZID=Tokyo Standard Time:20240110T100000\nSUMMARY:Outlook\nEND:VEVENT\n"
     "BEGIN:VEVENT\nUID:o2\nDTSTART;TZID=W. Europe Standard Time:20240110T100000\n"
     "DTEND;TZID=W. Europe Standard Time:20240110T110000\nSUMMARY:Outlook2\nEND:VEVENT\n",
     {{"20240110", "0930", "1000", "Outlook", " ", "1"},
      {"20240110", "1800", "1900", "Outlook2", " ", "1"}},
     {{"20240110", "0030", "0100", "Outlook", " ", "1"},
      {"20240110", "0900", "1000", "Outlook2", " ", "1"}},
     {{"20240110", "0130", "0200", "Outlook", " ", "1"},
      {"20240110", "1000", "1100", "Outlook2", " ", "1"}}},
    {"iana_tzid_without_vtimezone",
     "BEGIN:VEVENT\nUID:n1\nDTSTART;TZID=America/New_York:20240110T190000\n"
     "DTEND;TZID=America/New_York:20240110T200000\nSUMMARY:NY\nEND:VEVENT\n",
     {{"20240111", "0900", "1000", "NY", " ", "1"}},
     {{"20240111", "0000", "0100", "NY", " ", "1"}},
     {{"20240111", "0100", "0200", "NY", " ", "1"}}},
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
      {"20240129", "1000", "1100", "定例", " ", "1"}},
     {{"20240108", "0100", "0200", "定例", " ", "1"},
      {"20240116", "0500", "0600", "定例（変更）", " ", "1"},
      {"20240129", "0100", "0200", "定例", " ", "1"}},
     {{"20240108", "0200", "0300", "定例", " ", "1"},
      {"20240116", "0600", "0700", "定例（変更）", " ", "1"},
      {"20240129", "0200", "0300", "定例", " ", "1"}}},
    {"duration_over_midnight",
     "BEGIN:VEVENT\nUID:u1\nDTSTART;TZID=Asia/"
     "Tokyo:20240110T230000\nDURATION:PT3H\nSUMMARY:夜行\nEND:VEVENT\n",
     {{"20240110", "2300", "2400", "夜行", " ", "1"},
      {"20240111", "0000", "0200", "夜行", " ", "1"}},
     {{"20240110", "1400", "1700", "夜行", " ", "1"}},
     {{"20240110", "1500", "1800", "夜行", " ", "1"}}},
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
    // RFC 5545's own example: a definition of New York from October 1998, an event in March.
    // Before its first onset the zone of that name says what the clock read.
    {"time_before_the_definition_begins",
     "BEGIN:VTIMEZONE\nTZID:America/New_York\nBEGIN:STANDARD\nDTSTART:19981025T020000\n"
     "TZOFFSETFROM:-0400\nTZOFFSETTO:-0500\nTZNAME:EST\nEND:STANDARD\nBEGIN:DAYLIGHT\n"
     "DTSTART:19990404T020000\nTZOFFSETFROM:-0500\nTZOFFSETTO:-0400\nTZNAME:EDT\nEND:DAYLIGHT\n"
     "END:VTIMEZONE\nBEGIN:VEVENT\nUID:guid-1.example.com\nDTSTAMP:19980309T231000Z\n"
     "SUMMARY:XYZ Project Review\nDTSTART;TZID=America/New_York:19980312T083000\n"
     "DTEND;TZID=America/New_York:19980312T093000\nEND:VEVENT\n",
     {{"19980312", "2230", "2330", "XYZ Project Review", " ", "1"}},
     {{"19980312", "1330", "1430", "XYZ Project Review", " ", "1"}},
     {{"19980312", "1430", "1530", "XYZ Project Review", " ", "1"}}},
    // Within its onsets the file's own definition holds, even where it differs from the zone of
    // that name: RFC 5545's fictitious New York whose summer time ends in 1998.
    {"file_definition_holds_within_its_onsets",
     "BEGIN:VTIMEZONE\nTZID:America/New_York\nBEGIN:STANDARD\nDTSTART:19671029T020000\n"
     "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nTZOFFSETFROM:-0400\nTZOFFSETTO:-0500\n"
     "TZNAME:EST\nEND:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:19870405T020000\n"
     "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=19980404T070000Z\nTZOFFSETFROM:-0500\n"
     "TZOFFSETTO:-0400\nTZNAME:EDT\nEND:DAYLIGHT\nEND:VTIMEZONE\n"
     "BEGIN:VEVENT\nUID:f2000\nDTSTART;TZID=America/New_York:20000705T120000\n"
     "DTEND;TZID=America/New_York:20000705T130000\nSUMMARY:2000 年の夏\nEND:VEVENT\n",
     {{"20000706", "0200", "0300", "2000 年の夏", " ", "1"}},
     {{"20000705", "1700", "1800", "2000 年の夏", " ", "1"}},
     {{"20000705", "1900", "2000", "2000 年の夏", " ", "1"}}},
};

class ImportsInZones : public IcalFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(ImportsInZones, FilesAsOtherCalendarsWriteThem) {
    const QString zone = QString::fromLatin1(GetParam());
    for (const ImportCase& c : kImports) {
        SCOPED_TRACE(c.name);
        target->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        const interop::ImportResult r = importText(calendar(c.events.c_str()), zone);
        EXPECT_EQ(r.unreadable, 0) << r.reasons.join(QLatin1Char('\n')).toStdString();
        const std::vector<Row>& want = c.utc.empty() && c.berlin.empty()        ? c.tokyo
                                       : zone == QLatin1String("UTC")           ? c.utc
                                       : zone == QLatin1String("Europe/Berlin") ? c.berlin
                                                                                : c.tokyo;
        EXPECT_EQ(sorted(testing_support::rows(*target)), sorted(want));
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, ImportsInZones,
                         ::testing::Values("Asia/Tokyo", "UTC", "Europe/Berlin"), zoneName);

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
    const QByteArray text = calendar(kImports[0].events.c_str());
    const interop::ImportResult first = importText(text);
    const interop::ImportResult second = importText(text);
    EXPECT_EQ(first.added, 3);
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.existing, 3);
    EXPECT_EQ(testing_support::rows(*target).size(), 3u);
    EXPECT_EQ(interop::importMessage(second),
              QStringLiteral("予定を 0 件読み込みました（1 件は既にありました）。"));
}

// The message counts appointments as the user made them; rows of each day are shown apart
// when an appointment covers several days or repeats.
TEST_F(IcalFixture, ImportMessageCountsEventsAndTheirRows) {
    struct Case {
        const char* name;
        const char* events;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"one day",
         "BEGIN:VEVENT\nUID:a\nDTSTART:20240110T090000\nDTEND:20240110T100000\n"
         "SUMMARY:会議\nEND:VEVENT\n",
         "予定を 1 件読み込みました。", "予定を 0 件読み込みました（1 件は既にありました）。"},
        {"three days",
         "BEGIN:VEVENT\nUID:b\nDTSTART:20240110T090000\nDTEND:20240112T100000\n"
         "SUMMARY:出張\nEND:VEVENT\n",
         "予定を 1 件（日ごとの行 3）読み込みました。",
         "予定を 0 件読み込みました（1 件は既にありました）。"},
        {"weekly and one day",
         "BEGIN:VEVENT\nUID:c\nDTSTART:20240101T090000\nDTEND:20240101T100000\n"
         "RRULE:FREQ=WEEKLY;COUNT=4\nSUMMARY:週例\nEND:VEVENT\n"
         "BEGIN:VEVENT\nUID:d\nDTSTART:20240110T090000\nDTEND:20240110T100000\n"
         "SUMMARY:会議\nEND:VEVENT\n",
         "予定を 2 件（日ごとの行 5）読み込みました。",
         "予定を 0 件読み込みました（2 件は既にありました）。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        const QByteArray text = calendar(c.events);
        const interop::ImportResult first = importText(text);
        EXPECT_EQ(interop::importMessage(first), QString::fromUtf8(c.first));
        EXPECT_EQ(static_cast<std::size_t>(first.rows), testing_support::rows(*target).size());
        EXPECT_EQ(interop::importMessage(importText(text)), QString::fromUtf8(c.second));
    }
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
    EXPECT_LT(clock.elapsed(), testing_support::kHangLimitMs);  // refused before its rows are made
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
        EXPECT_LT(clock.elapsed(), testing_support::kHangLimitMs);
        EXPECT_EQ(r.reasons, c.reasons);
        EXPECT_EQ(rowsTitled(*target, QStringLiteral("普通")).size(), 1u);
        EXPECT_EQ(rowsTitled(*target, QString::fromUtf8(c.title)).size(),
                  static_cast<std::size_t>(c.hostileRows));
    }
}

// Components nested in one another: as deep as calendars go they are read; deeper, the event
// is skipped and named before libical, which frees its tree recursively, ever sees it.
TEST_F(IcalFixture, ComponentsNestedTooDeepAreSkippedAndNamed) {
    const QByteArray plain =
        "BEGIN:VEVENT\nUID:plain\nDTSTART:20240110T090000\nDTEND:20240110T100000\n"
        "SUMMARY:普通\nEND:VEVENT\n";
    // An event at the calendar's second level with `levels` components nested inside it.
    const auto nested = [](const char* title, int levels) {
        return "BEGIN:VEVENT\nUID:" + QByteArray(title).toHex() +
               "\nDTSTART:20240111T090000\nDTEND:20240111T100000\nSUMMARY:" + title + "\n" +
               repeated(levels, [](int) { return QByteArray("BEGIN:X\n"); }) +
               repeated(levels, [](int) { return QByteArray("END:X\n"); }) + "END:VEVENT\n";
    };
    const struct {
        const char* name;
        QByteArray events;
        QStringList reasons;
        int rows;  // of the nested event
    } cases[] = {
        {"an alarm inside the event", nested("警報", 1), {}, 1},
        {"as deep as the bound", nested("八段", interop::kMaxNestingDepth - 2), {}, 1},
        {"one level deeper",
         nested("九段", interop::kMaxNestingDepth - 1),
         {QStringLiteral("「九段」入れ子が深すぎます")},
         0},
        // 4.1 MB with bare line ends: within the bound of a component's size.
        {"295,000 levels",
         nested("深い", 295000),
         {QStringLiteral("「深い」入れ子が深すぎます")},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        const QByteArray text = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n" + c.events +
                                plain + "END:VCALENDAR\n";
        ASSERT_LT(text.size(), interop::kMaxComponentBytes + 1024);
        const interop::ImportResult r = importText(text);
        EXPECT_EQ(r.reasons, c.reasons);
        EXPECT_EQ(rowsTitled(*target, QStringLiteral("普通")).size(), 1u);
        EXPECT_EQ(static_cast<int>(testing_support::rows(*target).size()), 1 + c.rows);
    }
    // Calendars nested in calendars beyond the bound: the file is refused, nothing written.
    target->execute(QStringLiteral("DELETE FROM スケジュール ;"));
    const QByteArray calendars =
        repeated(300000, [](int) { return QByteArray("BEGIN:VCALENDAR\n"); }) + plain +
        repeated(300000, [](int) { return QByteArray("END:VCALENDAR\n"); });
    try {
        importText(calendars);
        ADD_FAILURE() << "accepted";
    } catch (const interop::Error& e) {
        EXPECT_STREQ(e.what(), "入れ子が深すぎます");
    }
    EXPECT_TRUE(testing_support::rows(*target).empty());
}

// The rules of every event read by the one reader share the budget they are given: 8,000
// rules that make nothing from 1900 spend it once, not 8,000 times each event's own.
TEST(IcalReader, EventsOfOneTextShareOneBudgetOfSteps) {
    const QByteArray text =
        "BEGIN:VCALENDAR\nVERSION:2.0\n" +
        repeated(8000,
                 [](int i) {
                     return "BEGIN:VEVENT\nUID:s" + QByteArray::number(i) +
                            "\nDTSTART:19000101T090000Z\nDTEND:19000101T100000Z\n"
                            "RRULE:FREQ=SECONDLY;BYHOUR=9;BYMINUTE=0;BYSECOND=0\n"
                            "SUMMARY:毎秒\n"
                            "END:VEVENT\n";
                 }) +
        "BEGIN:VEVENT\nUID:p\nDTSTART:20240110T000000Z\nDTEND:20240110T010000Z\n"
        "SUMMARY:普通\nEND:VEVENT\nEND:VCALENDAR\n";
    qint64 steps = interop::kFileSteps;
    const interop::ReadEvents r =
        interop::readEvents(text, interop::localZone(QStringLiteral("UTC")), QDate(2024, 12, 31),
                            interop::kImportCap, &steps);
    EXPECT_EQ(r.events, 8001);
    EXPECT_EQ(r.reasons.size(), 8000);
    EXPECT_EQ(r.reasons.count(QStringLiteral("「毎秒」繰り返しの計算が多すぎます")), 8000);
    ASSERT_EQ(r.occurrences.size(), 1u);
    EXPECT_EQ(r.uids.front(), QByteArray("p"));
    // Spent: within the budget, and no more than a rule's own allowance past it.
    EXPECT_LE(interop::kFileSteps - steps, interop::kFileSteps + interop::kEventSteps);
    EXPECT_GT(interop::kFileSteps - steps, interop::kFileSteps / 2);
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
    EXPECT_LT(clock.elapsed(), testing_support::kHangLimitMs);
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

// ---- Other programs reading our files ----

class PeersReadTheExport : public IcalFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    QString zone() const { return QString::fromLatin1(GetParam()); }
    QString exportTo(const QString& name) {
        const QString path = env.file(name);
        interop::ExportOptions eo;
        eo.zoneId = zone();
        const common::Result<interop::ExportResult> r = interop::exportToFile(*source, path, eo);
        EXPECT_TRUE(r) << r.status().message().toStdString();
        EXPECT_EQ(r.value_or({}).skipped, 0);
        return path;
    }
};

TEST_P(PeersReadTheExport, PythonIcalendarReadsTheSameTimesFromOurZoneDefinition) {
    testing_support::addAppointments(*source, testing_support::acrossYears());
    testing_support::addAppointments(*source, kRoundTrips[4].rows);  // 10 to 12 August
    addAppointment(*source,
                   {"20240106", "0900", "1000", "🎂" + kLongTitle.left(200), "備考\n二行目", "2"});
    QString error;
    const QJsonArray files = testing_support::readWithPythonIcalendar(
        {exportTo(QStringLiteral("out.ics"))}, testing_support::ZoneRules::FromEachFile, &error);
    ASSERT_EQ(files.size(), 1) << error.toStdString();
    const QJsonObject file = files[0].toObject();
    // One definition, named as the events name their zone; none for UTC.
    const QStringList zones = file[QLatin1String("zones")].toVariant().toStringList();
    EXPECT_EQ(zones, zone() == QLatin1String("UTC") ? QStringList() : QStringList{zone()});

    std::map<QString, QJsonObject> byTitle;
    for (const QJsonValue& v : file[QLatin1String("events")].toArray())
        byTitle[v.toObject()[QLatin1String("summary")].toString()] = v.toObject();
    ASSERT_EQ(byTitle.size(), testing_support::acrossYears().size() + 2);
    for (const Row& r : testing_support::acrossYears()) {
        SCOPED_TRACE(r.title.toStdString());
        const QJsonObject& ev = byTitle[r.title];
        EXPECT_EQ(ev[QLatin1String("start")].toString(),
                  testing_support::utcInstant(r.date, r.start, zone()));
        if (r.start == r.end)
            EXPECT_TRUE(ev[QLatin1String("end")].isNull()) << "an end of no length";
        else
            EXPECT_EQ(ev[QLatin1String("end")].toString(),
                      testing_support::utcInstant(r.date, r.end, zone()));
        if (!zones.isEmpty()) {
            EXPECT_EQ(ev[QLatin1String("tzid")].toString(), zone());
        }
    }
    const QJsonObject& days = byTitle[QStringLiteral("夏休み")];
    EXPECT_EQ(days[QLatin1String("start")].toString(), QStringLiteral("2024-08-10"));
    EXPECT_EQ(days[QLatin1String("end")].toString(), QStringLiteral("2024-08-13"));
    EXPECT_TRUE(byTitle.count("🎂" + kLongTitle.left(200)));
}

// calcurse refuses an event whose end equals its start; ours of no length has no end.
TEST_P(PeersReadTheExport, CalcurseReadsEveryAppointment) {
    const std::vector<Row>& rows = testing_support::acrossYears();
    for (const Row& r : rows) addAppointment(*source, r);
    const testing_support::CalcurseImport r = testing_support::importWithCalcurse(
        exportTo(QStringLiteral("out.ics")), env.file(QStringLiteral("calcurse")), zone());
    EXPECT_EQ(r.exitCode, 0) << r.report.toStdString();
    EXPECT_TRUE(r.report.contains(" 0 skipped")) << r.report.toStdString();
    for (const Row& row : rows) {
        auto stamp = [](const QString& date, const QString& time) {
            QDateTime t(QDate::fromString(date, QStringLiteral("yyyyMMdd")),
                        QTime(time.left(2).toInt() % 24, time.mid(2).toInt()));
            if (time == QLatin1String("2400")) t = t.addDays(1);
            return t.toString(QStringLiteral("MM/dd/yyyy @ HH:mm"));
        };
        // calcurse keeps what it does not show (our own properties) as a note, ">" its name.
        const QRegularExpression line(
            QStringLiteral("^%1 -> %2(>[0-9a-f]+ )?\\|%3$")
                .arg(QRegularExpression::escape(stamp(row.date, row.start)),
                     QRegularExpression::escape(stamp(row.date, row.end)),
                     QRegularExpression::escape(row.title)),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(line.match(QString::fromUtf8(r.appointments)).hasMatch())
            << line.pattern().toStdString() << "\nin\n"
            << r.appointments.toStdString();
    }
}

// khal shows an event without end as lasting an hour, its own choice: only its start is ours.
TEST_P(PeersReadTheExport, KhalListsEveryAppointmentAtItsTime) {
    testing_support::addAppointments(*source, testing_support::acrossYears());
    const testing_support::KhalListing k = testing_support::listWithKhal(
        exportTo(QStringLiteral("out.ics")), env.file(QStringLiteral("khal")), zone(),
        QStringLiteral("1949-01-01"), QStringLiteral("2025-01-01"));
    ASSERT_EQ(k.exitCode, 0) << k.said.toStdString();
    auto wall = [](const QString& date, const QString& time) {
        QDateTime t(QDate::fromString(date, QStringLiteral("yyyyMMdd")),
                    QTime(time.left(2).toInt() % 24, time.mid(2).toInt()));
        if (time == QLatin1String("2400")) t = t.addDays(1);
        return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    const QString listed = QString::fromUtf8(k.lines);
    for (const Row& r : testing_support::acrossYears()) {
        const QString line = r.start == r.end
                                 ? wall(r.date, r.start)
                                 : wall(r.date, r.start) + QLatin1Char(' ') + wall(r.date, r.end);
        EXPECT_TRUE(listed.contains(QRegularExpression(
            QStringLiteral("^%1 .*%2$")
                .arg(QRegularExpression::escape(line), QRegularExpression::escape(r.title)),
            QRegularExpression::MultilineOption)))
            << line.toStdString() << " " << r.title.toStdString() << " in\n"
            << listed.toStdString();
    }
    EXPECT_FALSE(k.said.contains("warning")) << k.said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Zones, PeersReadTheExport,
                         ::testing::Values("Asia/Tokyo", "Europe/Berlin", "America/New_York",
                                           "UTC"),
                         zoneName);

}  // namespace

namespace {

// The RECURRENCE-ID line libical writes for the occurrence of `event` starting at `t`.
QByteArray libicalLine(icalcomponent* event, icaltimetype t) {
    icalproperty* rid = icalproperty_new_recurrenceid(t);
    icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (icalparameter* tzid = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER))
        icalproperty_add_parameter(rid, icalparameter_new_clone(tzid));
    char* text = icalproperty_as_ical_string_r(rid);
    const QByteArray line = QByteArray(text).trimmed();
    free(text);
    icalproperty_free(rid);
    return line;
}

// Each occurrence of a series is named by the RECURRENCE-ID line libical writes for it, for
// every kind of start: a day, a time in a zone, a UTC time, a zone whose name libical quotes,
// and one so long that libical folds the line.
TEST(IcalOccurrenceTest, EachOccurrenceIsNamedByTheLineLibicalWrites) {
    struct Case {
        const char* zone;  // the TZID of a VTIMEZONE the file defines, or null
        const char* start;
        const char* rdate;
    };
    const Case cases[] = {
        {nullptr, "DTSTART;VALUE=DATE:20240131", "RDATE;VALUE=DATE:20240704"},
        {nullptr, "DTSTART;TZID=Asia/Tokyo:20240131T093000",
         "RDATE;TZID=Asia/Tokyo:20240704T120000"},
        {nullptr, "DTSTART:20240131T093000Z", "RDATE:20240704T120000Z"},
        {"Tokyo, Japan", "DTSTART;TZID=\"Tokyo, Japan\":20240131T093000",
         "RDATE;TZID=\"Tokyo, Japan\":20240704T120000"},
        {"/example.invalid/zones/a-name-long-enough-to-fold-the-line/Tokyo",
         "DTSTART;TZID=/example.invalid/zones/a-name-long-enough-to-fold-the-line/Tokyo:"
         "20240131T093000",
         "RDATE;TZID=/example.invalid/zones/a-name-long-enough-to-fold-the-line/Tokyo:"
         "20240704T120000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n";
        if (c.zone)
            text += "BEGIN:VTIMEZONE\r\nTZID:" + QByteArray(c.zone) +
                    "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0900\r\n"
                    "TZOFFSETTO:+0900\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
        text += "BEGIN:VEVENT\r\nUID:r\r\nDTSTAMP:20240101T000000Z\r\n" + QByteArray(c.start) +
                "\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=14\r\n" + QByteArray(c.rdate) +
                "\r\nSUMMARY:月末\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const interop::Component calendar(icalparser_parse_string(text.constData()));
        ASSERT_TRUE(calendar);
        icalcomponent* event =
            icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
        ASSERT_TRUE(event);
        const std::vector<interop::EventOccurrence> occurrences = interop::toOccurrences(
            calendar.get(), event, {}, interop::localZone(QStringLiteral("Asia/Tokyo")),
            QDate(2030, 12, 31), interop::kImportCap);
        // The rule's starts and the RDATE, as libical makes them, in time order.
        std::vector<icaltimetype> times;
        const icaltimetype dtstart = icalcomponent_get_dtstart(event);
        icalrecur_iterator* it = icalrecur_iterator_new(
            icalproperty_get_rrule(icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)),
            dtstart);
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
             t = icalrecur_iterator_next(it))
            times.push_back(t);
        icalrecur_iterator_free(it);
        icaltimetype rdate =
            icalproperty_get_rdate(icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY))
                .time;
        rdate.zone = dtstart.zone;
        times.push_back(rdate);
        std::sort(times.begin(), times.end(), [](const icaltimetype& a, const icaltimetype& b) {
            return icaltime_compare(a, b) < 0;
        });
        ASSERT_EQ(occurrences.size(), times.size());
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ(occurrences[i].recurrenceId, libicalLine(event, times[i])) << i;
    }
}

}  // namespace
