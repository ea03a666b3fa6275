// iCalendar export and import of ten years of appointments (twenty a day, 73,060 events)
// against libical alone: import against libical parsing the same file, export against libical
// serialising the same events; calcurse importing the same file when it is installed.
#include <benchmark/benchmark.h>
#include <libical/ical.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <map>

#include "common/date.h"
#include "interop/ical.h"
#include "platform/textfile.h"
#include "ratio_reporter.h"
#include "store/calendar.h"
#include "store/database.h"

namespace {

constexpr int kPerDay = 20;
const QString kZone = QStringLiteral("Asia/Tokyo");

QString timeKey(int boundary) {
    return QStringLiteral("%1%2")
        .arg(boundary / 2, 2, 10, QLatin1Char('0'))
        .arg(boundary % 2 ? QStringLiteral("30") : QStringLiteral("00"));
}

struct World {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/ical-bench-XXXXXX")};
    std::unique_ptr<store::Database> tenYears;
    QByteArray text;  // the export of tenYears
    int events = 0;
    interop::Component parsed;  // the same file as libical reads it

    World() {
        using namespace std::chrono;
        const sys_days origin{year{2016} / January / 1};
        const sys_days end{year{2026} / January / 1};
        const QString path = dir.filePath(QStringLiteral("ten-years.mdb"));
        store::createEmptyDatabase(path, store::password());
        tenYears = store::Database::openWithoutJetConversion(path, store::password());
        store::buildMonths(*tenYears, 2016, 1, 120);
        store::Transaction t(*tenYears);
        const QString insert = QStringLiteral(
            "INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,備考,フラグ) VALUES "
            "(?,?,?,?,?,?) ;");
        for (sys_days day = origin; day < end; day += days{1}) {
            const int dayIndex = static_cast<int>((day - origin).count());
            for (int k = 0; k < kPerDay; ++k) {
                const int start = (k * 2 + dayIndex % 3) % 46;
                const int stop = std::min(48, start + 1 + k % 4);
                tenYears->execute(
                    insert, {common::dateKey(year_month_day{day}), timeKey(start), timeKey(stop),
                             QStringLiteral("打合せ %1 (会議室 B)").arg(k),
                             k % 5 ? QStringLiteral(" ") : QStringLiteral("資料を持参\n議事録"),
                             QString::number(k % 4 + 1)});
            }
        }
        t.commit();
        interop::ExportOptions o;
        o.zoneId = kZone;
        const interop::ExportResult r = interop::exportCalendar(*tenYears, o);
        text = r.text;
        events = r.events;
        parsed.reset(icalparser_parse_string(text.constData()));
        platform::writeFileAtomic(file("ten-years.ics"), text);
        std::fprintf(stderr, "ical_bench: %d events, %lld bytes\n", events,
                     static_cast<long long>(text.size()));
    }
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // An empty database, made and keyed outside the timing.
    std::unique_ptr<store::Database> emptyDatabase() {
        const QString path = file("import.mdb");
        QFile::remove(path);
        store::createEmptyDatabase(path, store::password());
        return store::Database::openWithoutJetConversion(path, store::password());
    }
};

World& world() {
    static World w;
    return w;
}

void BM_Import(benchmark::State& state) {
    World& w = world();
    interop::ImportOptions o;
    o.zoneId = kZone;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = w.emptyDatabase();
        state.ResumeTiming();
        const interop::ImportResult r = interop::importCalendar(*db, w.text, o);
        if (r.added != w.events) state.SkipWithError("the import lost events");
    }
}

void BM_ImportFloor_Parse(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) interop::Component c(icalparser_parse_string(w.text.constData()));
}

void BM_Export(benchmark::State& state) {
    World& w = world();
    interop::ExportOptions o;
    o.zoneId = kZone;
    for (auto _ : state)
        benchmark::DoNotOptimize(interop::exportCalendar(*w.tenYears, o).text.size());
}

void BM_ExportFloor_Serialise(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        char* s = icalcomponent_as_ical_string_r(w.parsed.get());
        benchmark::DoNotOptimize(s);
        icalmemory_free_buffer(s);
    }
}

// calcurse reading the same file into an empty data folder of its own.
void BM_Calcurse_Import(benchmark::State& state) {
    const QString calcurse = QStandardPaths::findExecutable(QStringLiteral("calcurse"));
    if (calcurse.isEmpty()) {
        state.SkipWithError("calcurse is not installed");
        return;
    }
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir data(w.dir.path() + QStringLiteral("/calcurse-XXXXXX"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), data.path());
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        state.ResumeTiming();
        p.start(calcurse, {QStringLiteral("-D"), data.path(), QStringLiteral("-q"),
                           QStringLiteral("-i"), w.file("ten-years.ics")});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) state.SkipWithError("calcurse failed");
    }
}

BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ImportFloor_Parse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportFloor_Serialise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// calcurse takes minutes on this file: one run is its figure.
BENCHMARK(BM_Calcurse_Import)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    world();  // the database and its file are made before any timing starts
    bench_support::RatioReporter reporter(
        {{"BM_Import", "BM_ImportFloor_Parse", "import / libical parsing", 3.0},
         {"BM_Export", "BM_ExportFloor_Serialise", "export / libical serialising", 3.0},
         {"BM_Calcurse_Import", "BM_ImportFloor_Parse", "calcurse -i / libical parsing", 0},
         {"BM_Import", "BM_Calcurse_Import", "import / calcurse -i", 0}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
