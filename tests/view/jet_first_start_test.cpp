// A first start with an existing Jet data.mdb in the program folder: the file is converted
// once, param.ini is made from its パラム, and its appointments show on the page.
#include <gtest/gtest.h>

#include <QFile>

#include "settings/session.h"
#include "settings/settings.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "view/page.h"

inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"'
        << QString::fromUtf8(b)
               .replace(QStringLiteral("\r\n"), QStringLiteral("\\r\\n|"))
               .toStdString()
        << '"';
}

namespace {

using testing_support::Env;

QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(KROMO_TESTDATA_DIR "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void placeDataMdb(const Env& env, const QByteArray& bytes) {
    QFile f(env.file(QStringLiteral("data.mdb")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

const QString kConverted = QStringLiteral(
    "旧形式のデータベースを変換しました。元のファイルは data.mdb.jet として保存してあります。");

// What a start has to tell, as texts; each must be a note (a message box), never a failure.
QStringList notes(const settings::Started& started) {
    QStringList texts;
    for (const common::Notice& n : started.notices) {
        EXPECT_EQ(n.box, common::Notice::Box::Message) << n.text.toStdString();
        texts << n.text;
    }
    return texts;
}

TEST(JetFirstStartTest, CarriesParamIntoParamIniAndShowsTheAppointments) {
    Env env;
    const QByteArray original = fixture("legacy-jet4.mdb");
    ASSERT_FALSE(original.isEmpty());
    placeDataMdb(env, original);

    const settings::Started started = settings::startSession(env.m, env.platform);
    ASSERT_TRUE(started);
    ASSERT_TRUE(env.m.db);
    // Told once, though both the making of param.ini and the opening read data.mdb.
    EXPECT_EQ(notes(started), QStringList{kConverted});
    EXPECT_EQ(env.read(QStringLiteral("data.mdb.jet")), original);

    const QByteArray ini = env.read(QStringLiteral("param.ini"));
    const struct {
        const char* key;
        const char* value;
    } carried[] = {
        {"[x]", "120"},     {"[y]", "240"},     {"[h]", "8000"},    {"[w]", "11000"},
        {"[bc]", "FFFFFF"}, {"[tc]", "E0E0E0"}, {"[rd]", "FF0000"}, {"[bl]", "0000FF"},
        {"[tm]", "FFFFCC"}, {"[tl]", "404040"}, {"[1]", "FFC0C0"},  {"[2]", "C0FFC0"},
        {"[3]", "C0C0FF"},  {"[disp]", "2"},
    };
    for (const auto& c : carried)
        EXPECT_TRUE(ini.contains(QByteArray(c.key) + "\r\n" + c.value + "\r\n")) << c.key;
    EXPECT_EQ(env.m.settings.windowLeft, "120");
    EXPECT_EQ(env.m.settings.displayPeriod, "2");
    EXPECT_EQ(env.m.settings.holidayColor, "FF0000");

    // The page of 7 January 2024: a Sunday in the Jet colour rd, with its three appointments.
    const QByteArray page = view::pageText(env.m.settings, ViewDate{2024, 1, 7}, *env.m.db);
    const qsizetype day = page.indexOf("<A HREF=\"index.html?DATE=20240107\">");
    const qsizetype next = page.indexOf("<A HREF=\"index.html?DATE=20240108\">");
    ASSERT_GE(day, 0);
    ASSERT_GT(next, day);
    EXPECT_TRUE(page.mid(day - 30, 30).endsWith("<TR><TD BGCOLOR=#FF0000>"));
    const QByteArray block = page.mid(day, next - day);
    for (const char* link : {"<A HREF=\"index.html?ID=1\">Meeting</A>",
                             "<A HREF=\"index.html?ID=2\">来客（山田様）</A>",
                             "<A HREF=\"index.html?ID=3\">Lunch</A>"})
        EXPECT_TRUE(block.contains(link)) << link;
    EXPECT_FALSE(block.contains("index.html?ID=5"));
}

TEST(JetFirstStartTest, WithoutParamWritesTheDefaultParamIni) {
    // What a first start writes with no data.mdb at all: the defaults.
    Env bare;
    EXPECT_FALSE(settings::startSession(bare.m, bare.platform));
    QByteArray defaults = bare.read(QStringLiteral("param.ini"));
    ASSERT_FALSE(defaults.isEmpty());

    Env env;
    placeDataMdb(env, fixture("legacy-jet4-noparam.mdb"));
    const settings::Started started = settings::startSession(env.m, env.platform);
    ASSERT_TRUE(started);
    EXPECT_EQ(notes(started), QStringList{kConverted});
    EXPECT_EQ(env.read(QStringLiteral("param.ini")),
              defaults.replace(bare.folder().toUtf8(), env.folder().toUtf8()));
}

}  // namespace
