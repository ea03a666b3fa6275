// The cost of rebuilding the schedule page (reading the period, making the text, writing
// index.html) for 90 days of twenty appointments each, in a database holding ten years of
// them, against the same period in a database holding only those days, and against the
// floor: the same text made from rows already in memory and written to the same folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "common/date.h"
#include "platform/textfile.h"
#include "ratio_reporter.h"
#include "store/calendar.h"
#include "store/database.h"
#include "view/page.h"

namespace {

constexpr int kPerDay = 20;
const ViewDate kFirst{2021, 3, 1};  // 90 days: 1 March to 29 May 2021

settings::Settings pageSettings(const char* sort) {
    settings::Settings s = settings::defaultSettings(QString());
    s.displayPeriod = "4";
    s.sortByColor = sort;
    return s;
}

QString timeKey(int boundary) {
    return QStringLiteral("%1%2")
        .arg(boundary / 2, 2, 10, QLatin1Char('0'))
        .arg(boundary % 2 ? QStringLiteral("30") : QStringLiteral("00"));
}

// Fills `db` with the calendar of the months from (year, month) on, and kPerDay appointments
// on every day from `from` for `days` days. The appointments go in one slot of the day at a
// time over all days, as a user's entries would, so a day's rows lie apart in the table; an
// appointment's ID depends only on its day and slot, so both databases give the same page.
void fill(store::Database& db, int year, int month, int months, std::chrono::sys_days from,
          int days, std::chrono::sys_days idOrigin, int idDays) {
    store::buildMonths(db, year, month, months);
    store::Transaction t(db);
    const QString insert = QStringLiteral(
        "INSERT INTO スケジュール (ID,日付,開始時間,終了時間,スケジュール,備考,フラグ) "
        "VALUES (?,?,?,?,?,?,?) ;");
    for (int k = 0; k < kPerDay; ++k) {
        for (int i = 0; i < days; ++i) {
            const auto day = from + std::chrono::days{i};
            const int dayIndex = static_cast<int>((day - idOrigin).count());
            const int start = (k * 2 + dayIndex % 3) % 46;  // some follow, some overlap
            const int end = std::min(48, start + 1 + k % 4);
            db.execute(insert, {static_cast<qint64>(k) * idDays + dayIndex + 1,
                                common::dateKey(std::chrono::year_month_day{day}), timeKey(start),
                                timeKey(end), QStringLiteral("打合せ %1 (会議室 B)").arg(k),
                                QStringLiteral(" "), QString::number(k % 4 + 1)});
        }
    }
    t.commit();
}

struct World {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/page-bench-XXXXXX")};
    std::unique_ptr<store::Database> tenYears, ninetyDays;
    std::vector<view::PageDay> rows0, rows1;  // the period in memory, sort "0" and "1"
    qsizetype pageBytes = 0;

    World() {
        using namespace std::chrono;
        const sys_days origin{year{2016} / January / 1};
        const sys_days end{year{2026} / January / 1};
        const int allDays = static_cast<int>((end - origin).count());
        const sys_days first{year{2021} / March / 1};  // kFirst

        const QString big = dir.filePath(QStringLiteral("ten-years.mdb"));
        store::createEmptyDatabase(big, store::password());
        tenYears = store::Database::openWithoutJetConversion(big, store::password());
        fill(*tenYears, 2016, 1, 120, origin, allDays, origin, allDays);

        const QString small = dir.filePath(QStringLiteral("ninety-days.mdb"));
        store::createEmptyDatabase(small, store::password());
        ninetyDays = store::Database::openWithoutJetConversion(small, store::password());
        fill(*ninetyDays, 2021, 3, 3, first, 90, origin, allDays);

        const auto s0 = pageSettings("0"), s1 = pageSettings("1");
        rows0 = view::readPeriod(s0, kFirst, *tenYears);
        rows1 = view::readPeriod(s1, kFirst, *tenYears);
        const QByteArray page = view::pageText(s0, kFirst, *tenYears);
        pageBytes = page.size();
        bool overflow = true;
        if (rows0.size() != 90 || view::pageText(s0, kFirst, *ninetyDays, &overflow) != page ||
            overflow || view::pageTextOf(s0, rows0) != page ||
            view::pageText(s1, kFirst, *ninetyDays) != view::pageTextOf(s1, rows1)) {
            std::fprintf(stderr, "page_bench: the three ways give different pages\n");
            std::exit(1);
        }
    }
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

World& world() {
    static World w;
    return w;
}

void pageWork(benchmark::State& state, store::Database& db, const char* sort) {
    World& w = world();
    const auto s = pageSettings(sort);
    const QString path = w.file("index.html");
    for (auto _ : state) {
        const QByteArray page = view::pageText(s, kFirst, db);
        platform::writeFileAtomic(path, page);
    }
    state.counters["bytes"] = static_cast<double>(w.pageBytes);
}

void BM_Page_TenYears(benchmark::State& state) {
    pageWork(state, *world().tenYears, "0");
}
void BM_Page_NinetyDays(benchmark::State& state) {
    pageWork(state, *world().ninetyDays, "0");
}
// The floor: the same text from rows in memory, written the same way beside index.html.
void BM_Page_Floor(benchmark::State& state) {
    World& w = world();
    const auto s = pageSettings("0");
    const QString path = w.file("floor.html");
    for (auto _ : state) platform::writeFileAtomic(path, view::pageTextOf(s, w.rows0));
}

// The same three with sort "1": four queries a day instead of one.
void BM_PageSort1_TenYears(benchmark::State& state) {
    pageWork(state, *world().tenYears, "1");
}
void BM_PageSort1_NinetyDays(benchmark::State& state) {
    pageWork(state, *world().ninetyDays, "1");
}
void BM_PageSort1_Floor(benchmark::State& state) {
    World& w = world();
    const auto s = pageSettings("1");
    const QString path = w.file("floor.html");
    for (auto _ : state) platform::writeFileAtomic(path, view::pageTextOf(s, w.rows1));
}

// The parts on their own: the text alone (no file), and the file alone.
void BM_TextOnly_TenYears(benchmark::State& state) {
    const auto s = pageSettings("0");
    for (auto _ : state) benchmark::DoNotOptimize(view::pageText(s, kFirst, *world().tenYears));
}
void BM_TextOnly_FromMemory(benchmark::State& state) {
    const auto s = pageSettings("0");
    for (auto _ : state) benchmark::DoNotOptimize(view::pageTextOf(s, world().rows0));
}
void BM_WriteOnly(benchmark::State& state) {
    World& w = world();
    const QByteArray bytes(w.pageBytes, 'x');
    const QString path = w.file("floor.html");
    for (auto _ : state) platform::writeFileAtomic(path, bytes);
}

BENCHMARK(BM_Page_TenYears)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Page_NinetyDays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Page_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageSort1_TenYears)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageSort1_NinetyDays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageSort1_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextOnly_TenYears)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextOnly_FromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    world();  // the databases are made before any timing starts
    bench_support::RatioReporter reporter(
        {{"BM_Page_TenYears", "BM_Page_NinetyDays", "(a) ten years / 90 days only", 1.2},
         {"BM_Page_TenYears", "BM_Page_Floor", "(b) ten years / floor", 3.0},
         {"BM_PageSort1_TenYears", "BM_PageSort1_NinetyDays", "sort 1 (a)", 1.2},
         {"BM_PageSort1_TenYears", "BM_PageSort1_Floor", "sort 1 (b)", 3.0}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
