// param.ini: the files of a first start, the reader, the rewrite through dum.ini, and
// loadSettings's messages and timer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <map>

#include "platform/textfile.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "store/database.h"
#include "support/fakes.h"

namespace {

using settings::Settings;
using testing_support::crlf;
using testing_support::Env;

const QString kNoDatabase =
    QStringLiteral("data.mdbが指定フォルダにありません。設定してください。");

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The 49 lines of a new param.ini, with the given values for x .. disp (tim is always "0").
QStringList newFileLines(const QString& folder, const QStringList& v) {
    return {"[path]", folder + "/data.mdb",
            "",       "[x]",
            v[0],     "",
            "[y]",    v[1],
            "",       "[h]",
            v[2],     "",
            "[w]",    v[3],
            "",       "[bc]",
            v[4],     "",
            "[tc]",   v[5],
            "",       "[rd]",
            v[6],     "",
            "[bl]",   v[7],
            "",       "[tm]",
            v[8],     "",
            "[tl]",   v[9],
            "",       "[1]",
            v[10],    "",
            "[2]",    v[11],
            "",       "[3]",
            v[12],    "",
            "[disp]", v[13],
            "",       "[tim]",
            "0",      "",
            ""};
}

const QStringList kDefaultValues = {"0",      "0",      "7125",   "9735",   "B3D9FF",
                                    "CDE7E7", "FF8C8C", "8C8CFF", "FFE6FF", "008080",
                                    "FFB693", "FF97CB", "FFFF9D", "0"};
const QStringList kSortLines = {"", "[sort]", "0"};

// Every field by a short name, so a table row can say what it expects.
QString fieldOf(const Settings& s, const std::string& name) {
    const std::map<std::string, QString> f = {
        {"bc", s.backgroundColor},     {"tc", s.tableColor},
        {"tl", s.borderColor},         {"rd", s.holidayColor},
        {"bl", s.saturdayColor},       {"tm", s.hourRowColor},
        {"f1", s.appointmentColor[1]}, {"f2", s.appointmentColor[2]},
        {"f3", s.appointmentColor[3]}, {"f4", s.appointmentColor[4]},
        {"disp", s.displayPeriod},     {"tim", s.refreshInterval},
        {"sort", s.sortByColor},       {"path", s.databasePath},
        {"x", s.windowLeft},           {"y", s.windowTop},
        {"h", s.windowHeight},         {"w", s.windowWidth}};
    return f.at(name);
}

const std::vector<std::string> kFields = {"bc",   "tc",   "tl", "rd", "bl",   "tm",
                                          "f1",   "f2",   "f3", "f4", "disp", "tim",
                                          "sort", "path", "x",  "y",  "h",    "w"};

Settings filled(const QString& text) {
    Settings s;
    s.backgroundColor = s.tableColor = s.borderColor = s.holidayColor = s.saturdayColor =
        s.hourRowColor = text;
    for (QString& c : s.appointmentColor) c = text;
    s.displayPeriod = s.refreshInterval = s.sortByColor = s.databasePath = s.windowLeft =
        s.windowTop = s.windowHeight = s.windowWidth = text;
    return s;
}

// A start as a window makes it: what the start has to tell is shown through the fake dialogs,
// in order. True when the database opened.
bool start(Env& env) {
    const settings::Started started = settings::startSession(env.m, env.platform);
    env.platform.dialogs.tell(nullptr, started.notices);
    return started.opened;
}

// ---- first start ----

TEST(CreateSettingsFileTest, FirstStartWithoutDatabaseWritesDefaultsThenSort) {
    Env env;
    ASSERT_TRUE(settings::createSettingsFile(env.folder()).isOk());
    EXPECT_EQ(env.read("param.ini"), crlf(newFileLines(env.folder(), kDefaultValues)));
    EXPECT_EQ(newFileLines(env.folder(), kDefaultValues).size(), 49);

    QFile::remove(env.file("param.ini"));
    EXPECT_FALSE(start(env));
    EXPECT_EQ(env.read("param.ini"), crlf(newFileLines(env.folder(), kDefaultValues) + kSortLines));
    EXPECT_EQ(env.m.settings.windowHeight, "7140");  // the stored 7125 is below the minimum
    EXPECT_EQ(env.m.settings.backgroundColor, "B3D9FF");
    EXPECT_EQ(env.m.settings.appointmentColor[4], "CDE7E7");
    EXPECT_EQ(env.m.settings.sortByColor, "0");
    EXPECT_EQ(env.m.settings.databasePath, env.folder() + "/data.mdb");
    EXPECT_EQ(env.dialogs.messages, QStringList{kNoDatabase});
}

TEST(CreateSettingsFileTest, FirstStartCarriesOverParamTable) {
    Env env;
    const QString path = env.makeDatabase();
    const QStringList keys = {"x",  "y",  "h",  "w", "bc", "tc", "rd",
                              "bl", "tm", "tl", "1", "2",  "3",  "disp"};
    const QStringList values = {"120",    "240",    "8000",   "10000",  "010203",
                                "040506", "070809", "0A0B0C", "0D0E0F", "101112",
                                "131415", "161718", "191A1B", "3"};
    {
        auto db = store::Database::openWithoutJetConversion(path, store::password());
        for (int i = 0; i < keys.size(); ++i)
            db->execute("UPDATE パラム SET 値 = ? WHERE 項目 = ?", {values[i], keys[i]});
    }
    EXPECT_TRUE(start(env));
    EXPECT_EQ(env.read("param.ini"), crlf(newFileLines(env.folder(), values) + kSortLines));
    EXPECT_EQ(env.m.settings.displayPeriod, "3");
    EXPECT_EQ(env.m.settings.appointmentColor[4], "040506");
    ASSERT_NE(env.m.db, nullptr);
    EXPECT_EQ(env.m.db->path(), path);
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
}

TEST(CreateSettingsFileTest, DefaultsWhenParamTableCannotBeCarriedOver) {
    struct Case {
        const char* name;
        QString password;
        const char* sql;  // run on the new database
    };
    const Case cases[] = {
        {"key_without_row", store::password(), "DELETE FROM パラム WHERE 項目 = 'disp'"},
        {"value_null", store::password(), "UPDATE パラム SET 値 = NULL WHERE 項目 = 'tm'"},
        {"no_table", store::password(), "DROP TABLE パラム"},
        {"wrong_password", "another-password", nullptr},
        {"value_with_line_break", store::password(),
         "UPDATE パラム SET 値 = 'B3D9FF' || char(13) || char(10) || 'x' WHERE 項目 = 'bc'"},
    };
    for (const Case& c : cases) {
        Env env;
        const QString path = env.file("data.mdb");
        store::createEmptyDatabase(path, c.password);
        {
            auto db = store::Database::openWithoutJetConversion(path, c.password);
            // Make every carried value visible, so a half carry-over would show.
            db->execute("UPDATE パラム SET 値 = '1111' WHERE 項目 = 'x'");
            if (c.sql) db->execute(c.sql);
        }
        ASSERT_TRUE(settings::createSettingsFile(env.folder()).isOk());
        EXPECT_EQ(env.read("param.ini"), crlf(newFileLines(env.folder(), kDefaultValues)))
            << c.name;
    }
}

TEST(CreateSettingsFileTest, FolderThatCannotBeWrittenGivesMessageAndDefaultsInMemory) {
    Env env;
    env.platform.programFolder = env.file("gone");  // no such folder: nothing can be made
    const settings::Started started = settings::startSession(env.m, env.platform);
    EXPECT_FALSE(started);
    EXPECT_FALSE(QFile::exists(env.file("gone/param.ini")));
    // Both are failures, told in the order they happened, and nothing is shown by the start.
    ASSERT_EQ(started.notices.size(), 2u);
    EXPECT_EQ(started.notices[0].box, common::Notice::Box::Warning);
    EXPECT_EQ(started.notices[0].text, "param.iniを作成できませんでした。既定の設定を使います。");
    EXPECT_EQ(started.notices[1].box, common::Notice::Box::Warning);
    EXPECT_EQ(started.notices[1].text, kNoDatabase);
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
    EXPECT_EQ(env.m.settings.windowWidth, "9735");
    EXPECT_EQ(env.m.settings.borderColor, "008080");
    EXPECT_EQ(env.m.settings.sortByColor, "0");
    EXPECT_EQ(env.m.settings.databasePath, env.file("gone") + "/data.mdb");
}

TEST(LoadSettingsTest, UnreadableParamIniIsLeftAloneAndDefaultsUsed) {
    Env env;
    ASSERT_TRUE(QDir(env.folder()).mkdir("param.ini"));
    EXPECT_FALSE(start(env));
    EXPECT_TRUE(QFileInfo(env.file("param.ini")).isDir());
    ASSERT_FALSE(env.dialogs.messages.isEmpty());
    EXPECT_EQ(env.dialogs.messages[0], "param.iniを読み込めませんでした。既定の設定を使います。");
    EXPECT_EQ(env.m.settings.backgroundColor, "B3D9FF");
    EXPECT_EQ(env.m.settings.sortByColor, "0");
}

// ---- the reader ----

TEST(LoadSettingsReaderTest, OrderAndBlankLinesDoNotMatter) {
    Env a;
    a.writeIni(newFileLines(a.folder(), kDefaultValues) + kSortLines);
    start(a);

    Env b;
    b.writeIni({"[sort]", "0",
                "[disp]", "0",
                "[3]",    "FFFF9D",
                "[2]",    "FF97CB",
                "[1]",    "FFB693",
                "[tl]",   "008080",
                "[tm]",   "FFE6FF",
                "[bl]",   "8C8CFF",
                "[rd]",   "FF8C8C",
                "[tc]",   "CDE7E7",
                "[bc]",   "B3D9FF",
                "[tim]",  "0",
                "[w]",    "9735",
                "[h]",    "7125",
                "[y]",    "0",
                "[x]",    "0",
                "[path]", a.folder() + "/data.mdb"});
    start(b);
    for (const std::string& f : kFields)
        EXPECT_EQ(fieldOf(a.m.settings, f), fieldOf(b.m.settings, f)) << f;
    EXPECT_EQ(fieldOf(b.m.settings, "tm"), "FFE6FF");
}

// Each row: the file's bytes and the fields it must leave; every field starts as "was", so a
// field the file does not load still reads "was".
TEST(LoadSettingsReaderTest, EdgeCases) {
    struct Case {
        const char* name;
        QByteArray file;
        std::map<std::string, QString> expect;
    };
    const Case cases[] = {
        {"x_followed_by_y_loads_y_as_value",
         crlf({"[x]", "[y]", "500"}),
         {{"x", "0"}, {"y", "was"}}},
        {"short_colour_padded", crlf({"[bc]", "8080"}), {{"bc", "008080"}}},
        {"empty_colour_is_black", crlf({"[rd]", ""}), {{"rd", "000000"}}},
        // Only six hex digits reach the page; anything else is the key's default.
        {"long_colour_is_default", crlf({"[tl]", "1234567"}), {{"tl", "008080"}}},
        {"markup_colour_is_default",
         crlf({"[bc]", "B3D9FF><meta http-equiv=\"refresh\" content=\"1\"><x"}),
         {{"bc", "B3D9FF"}}},
        {"non_hex_colour_is_default", crlf({"[3]", "GGGGGG"}), {{"f3", "FFFF9D"}}},
        {"non_hex_tc_is_default_in_flag_4",
         crlf({"[tc]", "#12345"}),
         {{"tc", "CDE7E7"}, {"f4", "CDE7E7"}}},
        {"tc_sets_flag_4", crlf({"[tc]", "ABC"}), {{"tc", "000ABC"}, {"f4", "000ABC"}}},
        {"flag_colours",
         crlf({"[1]", "1", "[2]", "22", "[3]", "333", "[bl]", "4", "[tm]", "5"}),
         {{"f1", "000001"},
          {"f2", "000022"},
          {"f3", "000333"},
          {"bl", "000004"},
          {"tm", "000005"},
          {"f4", "was"}}},
        {"h_below_minimum", crlf({"[h]", "5000"}), {{"h", "7140"}}},
        {"h_default_7125_raised", crlf({"[h]", "7125"}), {{"h", "7140"}}},
        {"h_at_minimum_as_read", crlf({"[h]", "7140"}), {{"h", "7140"}}},
        {"h_fraction_as_read", crlf({"[h]", "8000.4"}), {{"h", "8000.4"}}},
        {"w_not_a_number", crlf({"[w]", "abc"}), {{"w", "0"}}},
        {"w_below_minimum", crlf({"[w]", "9000"}), {{"w", "9735"}}},
        {"w_with_spaces_not_a_number", crlf({"[w]", " 10000"}), {{"w", "0"}}},
        {"x_negative", crlf({"[x]", "-100"}), {{"x", "0"}}},
        {"x_rounds_to_zero_as_read", crlf({"[x]", "-0.4"}), {{"x", "-0.4"}}},
        {"x_rounds_negative", crlf({"[x]", "-0.6"}), {{"x", "0"}}},
        {"y_empty_value", crlf({"[y]", ""}), {{"y", "0"}}},
        {"y_positive_as_read", crlf({"[y]", "+300"}), {{"y", "+300"}}},
        {"x_beyond_32_bits", crlf({"[x]", "2147483648"}), {{"x", "0"}}},
        {"w_far_beyond_32_bits", crlf({"[w]", "99999999999"}), {{"w", "0"}}},
        {"h_largest_32_bit", crlf({"[h]", "2147483647"}), {{"h", "2147483647"}}},
        {"y_most_negative_beyond_32_bits", crlf({"[y]", "-2147483649"}), {{"y", "0"}}},
        {"value_never_read_as_key",
         crlf({"[bc]", "[tc]", "123456"}),
         {{"bc", "B3D9FF"}, {"tc", "was"}}},
        {"later_value_wins", crlf({"[disp]", "1", "", "[disp]", "3"}), {{"disp", "3"}}},
        {"key_lines_compared_exactly",
         crlf({"[BC]", "111111", " [bc]", "222222", "[bc] ", "3"}),
         {{"bc", "was"}}},
        {"path_tim_sort_as_read",
         crlf({"[path]", " /a b/data.mdb ", "[tim]", "9", "[sort]", "x"}),
         {{"path", " /a b/data.mdb "}, {"tim", "9"}, {"sort", "x"}}},
        {"last_key_line_without_value_ignored",
         QByteArray("[disp]\r\n2\r\n[disp]"),
         {{"disp", "2"}}},
        {"last_key_line_with_line_end_ignored",
         crlf({"[tim]", "4", "[path]"}),
         {{"tim", "4"}, {"path", "was"}}},
        {"lone_lf_and_lone_cr",
         QByteArray("[disp]\n4\n[tim]\r5\r\n\n[bc]\n\r[tc]\rFF"),
         {{"disp", "4"}, {"tim", "5"}, {"bc", "000000"}, {"tc", "0000FF"}}},
        {"invalid_utf8_does_not_stop_reading",
         QByteArray("\xff\xfe[bc]\r\n[rd]\r\nAB\xC0\r\n[disp]\r\n1\r\n"),
         {{"bc", "was"}, {"rd", "FF8C8C"}, {"disp", "1"}}},
        {"byte_order_mark_skipped", QByteArray("\xEF\xBB\xBF[disp]\r\n2\r\n"), {{"disp", "2"}}},
        {"empty_file", QByteArray(), {{"disp", "was"}}},
    };
    for (const Case& c : cases) {
        Env env;
        env.m.settings = filled("was");
        writeBytes(env.file("param.ini"), c.file);
        start(env);
        for (const auto& [field, value] : c.expect)
            EXPECT_EQ(fieldOf(env.m.settings, field), value) << c.name << " " << field;
    }
}

TEST(LoadSettingsReaderTest, CalledAgainKeepsFieldsWhoseKeyIsGone) {
    Env env;
    env.writeIni({"[bc]", "111111", "[disp]", "2", "[sort]", "1"});
    start(env);
    env.writeIni({"[disp]", "4"});
    start(env);
    EXPECT_EQ(env.m.settings.backgroundColor, "111111");
    EXPECT_EQ(env.m.settings.displayPeriod, "4");
    EXPECT_EQ(env.m.settings.sortByColor, "1");
    EXPECT_EQ(env.read("param.ini"), crlf({"[disp]", "4"}));  // sort was loaded: no append
}

// ---- [sort] ----

TEST(LoadSettingsSortTest, MissingSortIsAppendedOnce) {
    Env env;
    const QStringList lines = {"[path]", env.folder() + "/data.mdb", "", "[disp]", "1"};
    env.writeIni(lines);
    start(env);
    EXPECT_EQ(env.m.settings.sortByColor, "0");
    EXPECT_EQ(env.read("param.ini"), crlf(lines + kSortLines));

    Env again;
    writeBytes(again.file("param.ini"), env.read("param.ini"));
    start(again);
    EXPECT_EQ(again.read("param.ini"), crlf(lines + kSortLines));
}

TEST(LoadSettingsSortTest, EmptySortValueAppendsAgainAndTheAppendedValueWins) {
    Env env;
    env.writeIni({"[sort]", "", "[disp]", "1"});
    start(env);
    EXPECT_EQ(env.m.settings.sortByColor, "0");
    const QByteArray once = crlf(QStringList{"[sort]", "", "[disp]", "1"} + kSortLines);
    EXPECT_EQ(env.read("param.ini"), once);

    Session next;
    EXPECT_FALSE(settings::startSession(next, env.platform).notices.empty());
    EXPECT_EQ(next.settings.sortByColor, "0");
    EXPECT_EQ(env.read("param.ini"), once);
}

TEST(LoadSettingsSortTest, FailedAppendLeavesFileAndGoesOn) {
    Env env;
    const QString path = env.makeDatabase();
    const QByteArray before = crlf({"[path]", path, "[disp]", "2"});
    writeBytes(env.file("param.ini"), before);
    ASSERT_TRUE(QDir(env.folder()).mkdir("dum.ini"));
    EXPECT_TRUE(start(env));
    EXPECT_EQ(env.read("param.ini"), before);
    EXPECT_EQ(env.m.settings.sortByColor, "0");
    EXPECT_EQ(env.m.settings.displayPeriod, "2");
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
}

// ---- auto-refresh and the database ----

TEST(LoadSettingsTest, TimSetsRefreshSecondsAndTimer) {
    struct Case {
        const char* name;
        QStringList file;
        int seconds;
    };
    const Case cases[] = {
        {"zero_stops", {"[tim]", "0"}, 0},    {"one", {"[tim]", "1"}, 60},
        {"two", {"[tim]", "2"}, 180},         {"three", {"[tim]", "3"}, 300},
        {"four", {"[tim]", "4"}, 600},        {"five", {"[tim]", "5"}, 1800},
        {"six", {"[tim]", "6"}, 2700},        {"seven", {"[tim]", "7"}, 3600},
        {"outside_range", {"[tim]", "8"}, 0}, {"negative", {"[tim]", "-1"}, 0},
        {"not_whole", {"[tim]", "3.0"}, 0},   {"not_a_number", {"[tim]", "x"}, 0},
        {"empty", {"[tim]", ""}, 0},          {"missing", {"[disp]", "1"}, 0},
    };
    for (const Case& c : cases) {
        Env env;
        env.clock.seconds = 45296;
        env.m.settings.refreshSeconds = 99;
        env.writeIni(c.file);
        start(env);
        EXPECT_EQ(env.m.settings.refreshSeconds, c.seconds) << c.name;
        EXPECT_EQ(env.m.refreshStamp, 45296) << c.name;
    }
}

TEST(LoadSettingsTest, MissingDatabaseShowsMessageAndKeepsTheOpenOne) {
    Env env;
    const QString good = env.makeDatabase("good.mdb");
    env.openDatabase(good);
    env.writeIni({"[path]", env.file("nowhere/data.mdb"), "[sort]", "0", "[tim]", "3"});
    EXPECT_FALSE(start(env));
    EXPECT_EQ(env.dialogs.messages, QStringList{kNoDatabase});
    ASSERT_NE(env.m.db, nullptr);
    EXPECT_EQ(env.m.db->path(), good);
    // The rest is set all the same.
    EXPECT_EQ(env.m.settings.refreshSeconds, 300);
}

// Each failure to open says what failed; only a missing file says it is missing.
TEST(LoadSettingsTest, DatabaseThatDoesNotOpenIsToldByWhatFailed) {
    const QString notOurs = QStringLiteral(
        "指定されたdata.mdbはこのプログラムのデータベースではないか、パスワードが違います。"
        "設定してください。");
    struct Row {
        const char* name;
        std::function<QString(Env&)> make;  // returns the path param.ini names
        QString message;
    };
    const Row rows[] = {
        {"missing file", [](Env& e) { return e.file("nowhere/data.mdb"); }, kNoDatabase},
        {"text file",
         [](Env& e) {
             writeBytes(e.file("data.mdb"), "not a database\r\n");
             return e.file("data.mdb");
         },
         notOurs},
        {"another password",
         [](Env& e) {
             store::createEmptyDatabase(e.file("other.mdb"), QStringLiteral("another"));
             return e.file("other.mdb");
         },
         notOurs},
    };
    for (const Row& r : rows) {
        Env env;
        env.writeIni({"[path]", r.make(env), "[sort]", "0"});
        EXPECT_FALSE(start(env)) << r.name;
        EXPECT_EQ(env.dialogs.messages, QStringList{r.message}) << r.name;
    }
}

TEST(LoadSettingsTest, OpensTheDatabaseAtPath) {
    Env env;
    const QString path = env.makeDatabase("elsewhere.mdb");
    env.writeIni({"[path]", path, "[sort]", "0"});
    EXPECT_TRUE(start(env));
    ASSERT_NE(env.m.db, nullptr);
    EXPECT_EQ(env.m.db->path(), path);
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
}

// loadSettings reads and completes param.ini, nothing more: it asks for the folder's database only
// to make a missing param.ini from its パラム, and opens none itself.
TEST(LoadSettingsTest, AsksForTheFoldersDatabaseOnlyToMakeParamIni) {
    for (const bool hasIni : {true, false}) {
        SCOPED_TRACE(hasIni ? "param.ini there" : "first start");
        Env env;
        const QString path = env.makeDatabase();
        auto db = store::Database::openWithoutJetConversion(path, store::password());
        db->execute("UPDATE パラム SET 値 = '3' WHERE 項目 = 'disp'");
        if (hasIni) env.writeIni({"[path]", path, "[disp]", "1", "[sort]", "0"});
        int asked = 0;
        settings::Settings s;
        const common::Status status = settings::loadSettings(env.folder(), s, [&] {
            ++asked;
            return db.get();
        });
        EXPECT_TRUE(status.isOk());
        EXPECT_EQ(asked, hasIni ? 0 : 1);
        EXPECT_EQ(s.displayPeriod, hasIni ? "1" : "3");
        EXPECT_EQ(s.databasePath, path);
        EXPECT_TRUE(env.dialogs.messages.isEmpty());
    }
}

// ---- rewriteSettingsFile ----

settings::Replacement replace(const char* key, const QString& value) {
    return {QString::fromLatin1(key), [value](const QString&) { return value; }};
}

TEST(RewriteSettingsFileTest, ReplacesEveryOccurrenceFromItsOldValue) {
    Env env;
    env.writeIni({"[x]", "1", "", "[y]", "5", "[x]", "2", "[w]", "9735"});
    ASSERT_TRUE(settings::rewriteSettingsFile(
                    env.folder(),
                    {{"[x]", [](const QString& old) { return old + "0"; }}, replace("[y]", "77")})
                    .isOk());
    EXPECT_EQ(env.read("param.ini"),
              crlf({"[x]", "10", "", "[y]", "77", "[x]", "20", "[w]", "9735"}));
    EXPECT_FALSE(QFile::exists(env.file("dum.ini")));
}

TEST(RewriteSettingsFileTest, AddsNoMissingKeyAndAppendsLines) {
    Env env;
    env.writeIni({"[x]", "1"});
    ASSERT_TRUE(settings::rewriteSettingsFile(env.folder(),
                                              {replace("[h]", "8000"), replace("[w]", "9999")},
                                              {"", "[sort]", "0"})
                    .isOk());
    EXPECT_EQ(env.read("param.ini"), crlf({"[x]", "1", "", "[sort]", "0"}));
}

TEST(RewriteSettingsFileTest, EndsEveryLineWithCrlfAndKeepsOtherBytes) {
    Env env;
    writeBytes(env.file("param.ini"), QByteArray("[x]\n1\r[note]\r\n\xC0\xFF\n[y]\n2"));
    ASSERT_TRUE(settings::rewriteSettingsFile(env.folder(), {replace("[y]", "3")}).isOk());
    EXPECT_EQ(env.read("param.ini"), QByteArray("[x]\r\n1\r\n[note]\r\n\xC0\xFF\r\n[y]\r\n3\r\n"));
}

// A value handed back unchanged keeps its bytes, also when they are no UTF-8 (a line an older
// version or another editor wrote in its own code page); a changed one is written as UTF-8.
TEST(RewriteSettingsFileTest, ValueHandedBackUnchangedKeepsItsBytes) {
    Env env;
    writeBytes(env.file("param.ini"),
               QByteArray("[x]\r\n\x82\xA0\xFF\r\n[y]\r\n-5\r\n[h]\r\n1\r\n"));
    const auto keep = [](const QString& old) { return old; };
    ASSERT_TRUE(settings::rewriteSettingsFile(env.folder(),
                                              {{"[x]", keep}, {"[y]", keep}, replace("[h]", "８")})
                    .isOk());
    EXPECT_EQ(env.read("param.ini"),
              QByteArray("[x]\r\n\x82\xA0\xFF\r\n[y]\r\n-5\r\n[h]\r\n\xEF\xBC\x98\r\n"));
}

// A key only the settings window writes is added at the end when the file lacks it; one the
// file has is replaced in place, and a key without the flag is still never added.
TEST(RewriteSettingsFileTest, KeyMarkedAddWhenMissingIsAppendedOnce) {
    Env env;
    env.writeIni({"[x]", "1", "", "[hol]", "0"});
    settings::Replacement hol = replace("[hol]", "1");
    hol.addWhenMissing = true;
    settings::Replacement user = replace("[user]", "山田");
    user.addWhenMissing = true;
    ASSERT_TRUE(
        settings::rewriteSettingsFile(env.folder(), {hol, user, replace("[w]", "9999")}).isOk());
    EXPECT_EQ(env.read("param.ini"), crlf({"[x]", "1", "", "[hol]", "1", "", "[user]", "山田"}));
    ASSERT_TRUE(settings::rewriteSettingsFile(env.folder(), {hol, user}).isOk());
    EXPECT_EQ(env.read("param.ini"), crlf({"[x]", "1", "", "[hol]", "1", "", "[user]", "山田"}));
}

TEST(RewriteSettingsFileTest, ByteOrderMarkIsDroppedSoTheFirstKeyIsReplaced) {
    Env env;
    writeBytes(env.file("param.ini"), QByteArray("\xEF\xBB\xBF[path]\r\n/old/data.mdb\r\n"));
    ASSERT_TRUE(
        settings::rewriteSettingsFile(env.folder(), {replace("[path]", "/new/data.mdb")}).isOk());
    EXPECT_EQ(env.read("param.ini"), crlf({"[path]", "/new/data.mdb"}));
}

TEST(RewriteSettingsFileTest, LastKeyLineWithoutValueGetsItsValueLine) {
    Env env;
    writeBytes(env.file("param.ini"), QByteArray("[disp]\r\n1\r\n[w]"));
    QStringList olds;
    ASSERT_TRUE(settings::rewriteSettingsFile(env.folder(), {{"[w]",
                                                              [&](const QString& old) {
                                                                  olds << old;
                                                                  return QStringLiteral("old=") +
                                                                         old;
                                                              }}})
                    .isOk());
    EXPECT_EQ(olds, QStringList{""});
    EXPECT_EQ(env.read("param.ini"), crlf({"[disp]", "1", "[w]", "old="}));
}

TEST(RewriteSettingsFileTest, FailedWriteLeavesParamIniUnchangedAndFails) {
    Env env;
    const QByteArray before("[x]\r\n1\r\n[y]\n2");
    writeBytes(env.file("param.ini"), before);
    ASSERT_TRUE(QDir(env.folder()).mkdir("dum.ini"));  // root ignores permissions, not this
    const common::Status refused =
        settings::rewriteSettingsFile(env.folder(), {replace("[x]", "5")}, {"[sort]"});
    EXPECT_EQ(refused.kind(), common::Status::Kind::Io);
    EXPECT_EQ(refused.message(), settings::kCannotWriteSettings);
    EXPECT_EQ(env.read("param.ini"), before);
}

TEST(RewriteSettingsFileTest, MissingParamIniFailsAndCreatesNothing) {
    Env env;
    EXPECT_EQ(settings::rewriteSettingsFile(env.folder(), {}, {"", "[sort]", "0"}).kind(),
              common::Status::Kind::Io);
    EXPECT_FALSE(QFile::exists(env.file("param.ini")));
    EXPECT_FALSE(QFile::exists(env.file("dum.ini")));
}

// ---- defaults for fields whose key was missing ----

TEST(DefaultsTest, EmptyFieldGivesTheDefaultOfANewFile) {
    const struct {
        const char* key;
        const char* value;
        const char* expect;
    } cases[] = {
        {"bc", "", "B3D9FF"},
        {"tc", "", "CDE7E7"},
        {"rd", "", "FF8C8C"},
        {"bl", "", "8C8CFF"},
        {"tm", "", "FFE6FF"},
        {"tl", "", "008080"},
        {"1", "", "FFB693"},
        {"2", "", "FF97CB"},
        {"3", "", "FFFF9D"},
        {"4", "", "CDE7E7"},
        {"bc", "000000", "000000"},
        {"1", "123456", "123456"},
        // A Settings made otherwise than by the reader: only six hex digits pass.
        {"bc", "B3D9FF><x", "B3D9FF"},
        {"4", "12345G", "CDE7E7"},
        {"tm", "abcdef", "abcdef"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings::colorOrDefault(QString::fromLatin1(c.value), c.key), c.expect)
            << c.key << " " << c.value;

    Settings s;
    EXPECT_EQ(settings::displayPeriodOrDefault(s), "0");
    s.displayPeriod = "4";
    EXPECT_EQ(settings::displayPeriodOrDefault(s), "4");
}

}  // namespace
