// The cost of a search over ten years of appointments (73,060 rows, twenty a day) against
// its floor: one pass of the engine that reads every title and remarks and does nothing else.
#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "common/date.h"
#include "ratio_reporter.h"
#include "search/query.h"
#include "store/database.h"

namespace {

constexpr int kPerDay = 20;

// Titles as users write them: Japanese with Latin letters and digits in either width.
const char* const kTitles[] = {
    "打合せ (会議室 B)",
    "歯医者",
    "ｶﾞｲﾄﾞ研修",
    "ＡＢＣ社 訪問",
    "Weekly sync",
    "定例ミーティング",
    "昼食 with 佐藤さん",
    "資料作成",
    "移動",
    "ジム",
};
const char* const kRemarks[] = {
    " ",
    " ",
    "保険証を持っていく",
    "Zoom: https://example.invalid/j/123",
    " ",
    "第２会議室、議事録担当",
    " ",
};

// A database of twenty appointments a day from 2016 on, for `years` years.
std::unique_ptr<store::Database> makeDatabase(const QString& path, int years, int& rows) {
    using namespace std::chrono;
    store::createEmptyDatabase(path, store::password());
    auto db = store::Database::openWithoutJetConversion(path, store::password());
    const sys_days origin{year{2016} / January / 1};
    const sys_days end{year{2016 + years} / January / 1};
    store::Transaction t(*db);
    const QString insert = QStringLiteral(
        "INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,備考,フラグ) "
        "VALUES (?,?,?,?,?,?) ;");
    rows = 0;
    for (sys_days d = origin; d < end; d += days{1}) {
        const QString key = common::dateKey(year_month_day{d});
        for (int k = 0; k < kPerDay; ++k, ++rows) {
            const int start = (k * 2) % 46;
            db->execute(
                insert,
                {key,
                 QStringLiteral("%1%2")
                     .arg(start / 2, 2, 10, QLatin1Char('0'))
                     .arg(start % 2 ? "30" : "00"),
                 QStringLiteral("%1%2")
                     .arg(start / 2 + 1, 2, 10, QLatin1Char('0'))
                     .arg(start % 2 ? "30" : "00"),
                 QString::fromUtf8(kTitles[(rows * 3 + rows / 7) % 10]) + QString::number(k),
                 QString::fromUtf8(kRemarks[rows % 7]), QString::number(k % 4 + 1)});
        }
    }
    t.commit();
    return db;
}

struct World {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/search-bench-XXXXXX")};
    std::unique_ptr<store::Database> db;
    // One year of the same appointments: a tenth of the rows, for how the cost grows.
    std::unique_ptr<store::Database> oneYear;
    int rows = 0;

    World() {
        db = makeDatabase(dir.filePath(QStringLiteral("ten-years.mdb")), 10, rows);
        if (rows != 73060) {
            std::fprintf(stderr, "search_bench: %d rows instead of 73060\n", rows);
            std::exit(1);
        }
        int fewer = 0;
        oneYear = makeDatabase(dir.filePath(QStringLiteral("one-year.mdb")), 1, fewer);
    }
};

World& world() {
    static World w;
    return w;
}

void searchFor(benchmark::State& state, const char* query) {
    int total = 0;
    for (auto _ : state)
        total = search::findAppointments(*world().db, QString::fromUtf8(query)).total;
    state.counters["found"] = total;
}

void BM_Search_OneWord(benchmark::State& state) {
    searchFor(state, "歯医者");
}
// Two words, one in the other width: every row is folded and compared twice.
void BM_Search_TwoWords(benchmark::State& state) {
    searchFor(state, "ガイド 研修");
}
// A word found in every tenth row: the found rows are read out too.
void BM_Search_Latin(benchmark::State& state) {
    searchFor(state, "abc");
}

// The same word over one year: ten years should cost ten times as much, no more.
void BM_Search_OneWord_OneYear(benchmark::State& state) {
    int total = 0;
    for (auto _ : state)
        total = search::findAppointments(*world().oneYear, QStringLiteral("歯医者")).total;
    state.counters["found"] = total;
}

// The floor: every title and remarks read out of the engine, nothing done with them.
void BM_Search_Floor(benchmark::State& state) {
    sqlite3* db = world().db->handle();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT スケジュール,備考 FROM スケジュール ;", -1, &st, nullptr);
    for (auto _ : state) {
        std::size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
            bytes +=
                static_cast<std::size_t>(sqlite3_column_bytes(st, 0) + sqlite3_column_bytes(st, 1));
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(st);
}

BENCHMARK(BM_Search_OneWord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Search_TwoWords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Search_Latin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Search_OneWord_OneYear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Search_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    world();  // the database is made before any timing starts
    bench_support::RatioReporter reporter(
        {{"BM_Search_OneWord", "BM_Search_Floor", "search, one word / plain scan", 2.0},
         {"BM_Search_TwoWords", "BM_Search_Floor", "search, two words / plain scan", 2.0},
         {"BM_Search_Latin", "BM_Search_Floor", "search, many found / plain scan", 2.0},
         {"BM_Search_OneWord", "BM_Search_OneWord_OneYear", "search, 10x the rows / 1x", 11.0}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
