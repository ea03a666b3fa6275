// Replays every stored fuzz input through its entry: the seeds of fuzz/corpus/<target>/ and
// the inputs that once crashed, fuzz/regressions/<target>/. An entry aborts on a broken
// promise, so a fault that comes back fails this test without clang or libFuzzer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <map>
#include <string>

#include "fuzz/entries.h"

namespace {

using Entry = bool (*)(const std::uint8_t*, std::size_t);

const std::map<std::string, Entry>& targets() {
    static const std::map<std::string, Entry> t = {
        {"settings_read", fuzz::settingsRead},
        {"load_settings", fuzz::loadSettings},
        {"rewrite_settings", fuzz::rewriteSettingsFile},
        {"route", fuzz::route},
        {"jet_like", fuzz::jetLike},
        {"jet_header", fuzz::jetHeader},
        {"open_database", fuzz::openDatabase},
        {"page", fuzz::page},
        {"ical_import", fuzz::icalImport},
        {"subscription_read", fuzz::subscriptionRead},
        {"discovery_answer", fuzz::discoveryAnswer},
    };
    return t;
}

QStringList filesIn(const QString& folder) {
    QStringList out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        if (!name.startsWith(QLatin1Char('.'))) out << dir.filePath(name);
    return out;
}

bool replay(Entry entry, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << path.toStdString();
    const QByteArray bytes = f.readAll();
    return entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                 static_cast<std::size_t>(bytes.size()));
}

class FuzzReplayTest : public testing::TestWithParam<std::string> {};

// The seeds of a target: its corpus, and for the Jet entries the Jet files of the tests.
QStringList seedsOf(const std::string& target) {
    QStringList seeds =
        filesIn(QStringLiteral(KROMO_FUZZ_DIR "/corpus/") + QString::fromStdString(target));
    if (target == "jet_header" || target == "open_database")
        for (const QString& f : filesIn(QStringLiteral(KROMO_TESTDATA_DIR)))
            if (f.endsWith(QLatin1String(".mdb"))) seeds << f;
    return seeds;
}

// Every seed goes through its entry, and some take it down its deepest path: a corpus that no
// longer reaches the code it is meant for would leave the fuzzer at the door.
TEST_P(FuzzReplayTest, SeedsReachTheirPath) {
    const QStringList seeds = seedsOf(GetParam());
    ASSERT_FALSE(seeds.isEmpty());
    int deep = 0;
    for (const QString& seed : seeds) {
        SCOPED_TRACE(seed.toStdString());
        if (replay(targets().at(GetParam()), seed)) ++deep;
    }
    EXPECT_GT(deep, 0);
}

// Every input that once crashed, aborted or hung its target now goes through.
TEST_P(FuzzReplayTest, StoredCrashesStayFixed) {
    const QString folder =
        QStringLiteral(KROMO_FUZZ_DIR "/regressions/") + QString::fromStdString(GetParam());
    for (const QString& input : filesIn(folder)) {
        SCOPED_TRACE(input.toStdString());
        replay(targets().at(GetParam()), input);
    }
}

// A stored input under a folder no entry knows would never be replayed.
TEST(FuzzReplayFolders, EveryFolderHasAnEntry) {
    for (const char* kind : {"/corpus", "/regressions"}) {
        const QDir dir(QStringLiteral(KROMO_FUZZ_DIR) + QLatin1String(kind));
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_TRUE(targets().count(name.toStdString())) << kind << "/" << name.toStdString();
    }
}

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (const auto& [name, entry] : targets()) names.push_back(name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, testing::ValuesIn(targetNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
