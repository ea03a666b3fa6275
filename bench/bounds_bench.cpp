// What hostile input costs against ordinary input of the same work, each pair timed in the same
// run: an iCalendar file whose rules would expand without end against as many plain events, an
// event over sixteen centuries against one of an hour, and a bounded read of a file that never
// ends (/dev/zero), of a FIFO without a writer and of a file longer than the bound against a
// read of a file of the bound's size. The tests hold the same work to its result and to a limit
// only a hang reaches; how much dearer than the ordinary case it may be is held here.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "interop/ical.h"
#include "platform/textfile.h"
#include "ratio_reporter.h"
#include "store/database.h"

namespace {

QByteArray calendar(const QByteArray& body) {
    QByteArray text =
        "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//bench//EN\n" + body + "END:VCALENDAR\n";
    text.replace("\n", "\r\n");
    return text;
}

QByteArray events(int n, const char* rule) {
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += "BEGIN:VEVENT\nUID:" + QByteArray::number(i) +
               "\nDTSTART:20240110T000000\nDTEND:20240110T010000\n" + rule +
               "SUMMARY:秒\nEND:VEVENT\n";
    return out;
}

// An empty database with the calendar of 2024, as the tests import into.
struct Target {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/bounds-bench-XXXXXX")};
    std::unique_ptr<store::Database> db;

    Target() {
        const QString path = dir.filePath(QStringLiteral("data.mdb"));
        store::createEmptyDatabase(path, store::password());
        db = store::Database::openWithoutJetConversion(path, store::password());
        store::Transaction t(*db);
        for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1)) {
            const int weekday = d.dayOfWeek() % 7 + 1;  // 1 Sunday … 7 Saturday
            db->execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES (?,?,?) ;"),
                        {d.toString(QStringLiteral("yyyyMMdd")), QString::number(weekday),
                         QStringLiteral("None")});
        }
        t.commit();
    }
};

void importEach(benchmark::State& state, const QByteArray& text) {
    Target target;
    interop::ImportOptions o;
    o.zoneId = QStringLiteral("Asia/Tokyo");
    for (auto _ : state) {
        const interop::ImportResult r = interop::importCalendar(*target.db, text, o);
        benchmark::DoNotOptimize(r.added);
        state.PauseTiming();
        target.db->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        state.ResumeTiming();
    }
}

// 300 rules of some 9,600 steps each: together past what one file may spend.
void BM_Import_HostileRules(benchmark::State& state) {
    importEach(state, calendar(events(300,
                                      "RRULE:FREQ=SECONDLY;UNTIL=20240110T024000;"
                                      "BYMINUTE=0;BYSECOND=0\n")));
}
void BM_Import_PlainEvents(benchmark::State& state) {
    importEach(state, calendar(events(300, "")));
}
void BM_Import_SixteenCenturies(benchmark::State& state) {
    importEach(state, calendar("BEGIN:VEVENT\nUID:x\nDTSTART:04230101T100000\nDTEND:"
                               "20240101T100000\nSUMMARY:千六百年\nEND:VEVENT\n"));
}
void BM_Import_OneEvent(benchmark::State& state) {
    importEach(state, calendar(events(1, "")));
}

// The files of the bounded reads, made once.
struct Files {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/bounds-bench-XXXXXX")};
    QString exact = dir.filePath(QStringLiteral("exact"));
    QString longer = dir.filePath(QStringLiteral("longer"));
    QString fifo = dir.filePath(QStringLiteral("fifo"));

    Files() {
        QFile e(exact), l(longer);
        if (!e.open(QIODevice::WriteOnly) || e.write(QByteArray(100, 'x')) != 100 ||
            !l.open(QIODevice::WriteOnly) || l.write(QByteArray(1 << 20, 'x')) != (1 << 20) ||
            ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
            std::fprintf(stderr, "cannot make the files to read\n");
            std::exit(1);
        }
    }
};
Files& files() {
    static Files f;
    return f;
}

void readEach(benchmark::State& state, const QString& path) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::readFile(path, 100));
}
void BM_Read_Exact(benchmark::State& state) {
    readEach(state, files().exact);
}
void BM_Read_Longer(benchmark::State& state) {
    readEach(state, files().longer);
}
void BM_Read_DevZero(benchmark::State& state) {
    readEach(state, QStringLiteral("/dev/zero"));
}
void BM_Read_FifoWithoutWriter(benchmark::State& state) {
    readEach(state, files().fifo);
}

BENCHMARK(BM_Import_HostileRules)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Import_PlainEvents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Import_SixteenCenturies)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Import_OneEvent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_Exact)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Read_Longer)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Read_DevZero)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Read_FifoWithoutWriter)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    files();  // made before any timing starts
    // The targets stand well above what this machine measured (8 to 18 times for the rules, a
    // twentieth of one event for the refused event, below one for the reads): the runs are as
    // noisy as the machine is shared, and a lost bound costs orders of magnitude, not a factor.
    bench_support::RatioReporter reporter(
        {{"BM_Import_HostileRules", "BM_Import_PlainEvents", "import, hostile rules / plain", 40.0},
         {"BM_Import_SixteenCenturies", "BM_Import_OneEvent", "import, 1,600 years / one hour",
          1.0},
         {"BM_Read_Longer", "BM_Read_Exact", "bounded read, longer / exact", 2.0},
         {"BM_Read_DevZero", "BM_Read_Exact", "bounded read, /dev/zero / exact", 2.0},
         {"BM_Read_FifoWithoutWriter", "BM_Read_Exact", "bounded read, FIFO / exact", 2.0}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
