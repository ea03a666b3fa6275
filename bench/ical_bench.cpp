// iCalendar export and import of ten years of appointments (twenty a day, 73,060 events)
// against libical alone: import against libical parsing the same file, export against libical
// serialising the same events; calcurse importing the same file when it is installed. Then
// the whole program, `kromo --import`, on that file and on hostile ones beside it: its time and
// its peak memory against the size of each file. KROMO_BENCH_PROGRAM names another folder of
// built programs to time instead of this build's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libical/ical.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <cstdio>
#include <functional>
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

// ---- The whole program on plain and hostile files ----

QByteArray repeated(qint64 n, const std::function<QByteArray(qint64)>& part) {
    QByteArray out;
    for (qint64 i = 0; i < n; ++i) out += part(i);
    return out;
}

QByteArray inCalendar(const QByteArray& events) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n" + events +
           "END:VCALENDAR\r\n";
}

QByteArray tokyo(qint64 minutesAfter2024) {
    const QDateTime t =
        QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(minutesAfter2024 * 60);
    return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
}

// The hostile files, each made once, by name.
QString hostileFile(const char* name) {
    World& w = world();
    const QString path = w.file(name);
    if (QFileInfo::exists(path)) return path;
    QByteArray text;
    const std::string n = name;
    if (n == "small-properties.ics") {
        // 100 MB of events of many small properties each.
        const QByteArray props = repeated(80, [](qint64 i) {
            return "X-P" + QByteArray::number(i) + ":" + QByteArray::number(i) + "\r\n";
        });
        text = inCalendar(repeated(100000000 / (props.size() + 140), [&](qint64 i) {
            return "BEGIN:VEVENT\r\nUID:p" + QByteArray::number(i) +
                   "\r\nDTSTART:" + tokyo(i % 500000 * 60) +
                   "\r\nDURATION:PT30M\r\nSUMMARY:小\r\n" + props + "END:VEVENT\r\n";
        }));
    } else if (n == "line-16mib.ics") {
        text = inCalendar(
            "BEGIN:VEVENT\r\nUID:l\r\nDTSTART:20240110T090000Z\r\nSUMMARY:長い行"
            "\r\nDESCRIPTION:" +
            QByteArray(16 << 20, 'a') + "\r\nEND:VEVENT\r\n");
    } else if (n == "exdates-100000.ics") {
        text = inCalendar(
            "BEGIN:VEVENT\r\nUID:x\r\nDTSTART;TZID=Asia/Tokyo:20240101T000000\r\n"
            "DURATION:PT30M\r\nRRULE:FREQ=HOURLY\r\n" +
            repeated(
                100000,
                [](qint64 i) { return "EXDATE;TZID=Asia/Tokyo:" + tokyo(i * 60 + 30) + "\r\n"; }) +
            "SUMMARY:毎時\r\nEND:VEVENT\r\n");
    } else if (n == "overrides-20000.ics") {
        text = inCalendar(
            "BEGIN:VEVENT\r\nUID:o\r\nDTSTART;TZID=Asia/Tokyo:20240101T000000\r\n"
            "DURATION:PT5M\r\nRRULE:FREQ=MINUTELY;INTERVAL=10\r\nSUMMARY:十分毎\r\nEND:VEVENT\r\n" +
            repeated(20000, [](qint64 i) {
                return "BEGIN:VEVENT\r\nUID:o\r\nRECURRENCE-ID;TZID=Asia/Tokyo:" + tokyo(i * 10) +
                       "\r\nDTSTART;TZID=Asia/Tokyo:" + tokyo(i * 10 + 3) +
                       "\r\nDURATION:PT1M\r\nSUMMARY:十分毎\r\nEND:VEVENT\r\n";
            }));
    } else if (n == "hostile-rules.ics") {
        // The size of the ten-year file, of events ~200 bytes long whose rules waste steps.
        const char* rules[] = {
            "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30", "FREQ=SECONDLY;BYHOUR=9;BYMINUTE=0;BYSECOND=0",
            "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30", "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30;BYDAY=MO"};
        // Their first dates from year 1, 1900 and within the calendar.
        const char* starts[] = {"00010101T000000", "19000101T090000", "20270110T090000"};
        const qint64 events = w.text.size() / 200;
        text = inCalendar(repeated(events, [&](qint64 i) {
            QByteArray e = "BEGIN:VEVENT\r\nUID:h" + QByteArray::number(i) +
                           "\r\nDTSTART:" + starts[i % 3] +
                           "\r\nDURATION:PT1H\r\nRRULE:" + rules[i % 4] + "\r\nSUMMARY:暴走\r\n";
            if (e.size() < 180) e += "X-PAD:" + QByteArray(180 - e.size(), 'x') + "\r\n";
            return e + "END:VEVENT\r\n";
        }));
    }
    platform::writeFileAtomic(path, text);
    std::fprintf(stderr, "ical_bench: %s, %lld bytes\n", name, static_cast<long long>(text.size()));
    return path;
}

// The folder of the programs timed: this build's, or KROMO_BENCH_PROGRAM's (another build's,
// to time two builds on the same files).
QString programDir() {
    const QByteArray chosen = qgetenv("KROMO_BENCH_PROGRAM");
    return chosen.isEmpty() ? QStringLiteral(KROMO_BENCH_PROGRAM_DIR)
                            : QString::fromLocal8Bit(chosen);
}

// A program folder of its own for `kromo --import`: the program, its helpers and p.gif beside
// an empty data.mdb.
QString programFolder() {
    World& w = world();
    const QString folder = w.file("program");
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        for (const char* f : {"kromo", "kromo-dbcheck", "kromo-jetread", "p.gif"})
            QFile::copy(programDir() + QLatin1Char('/') + QString::fromLatin1(f),
                        folder + QLatin1Char('/') + QString::fromLatin1(f));
    }
    QFile::remove(folder + QStringLiteral("/data.mdb"));
    QFile::remove(folder + QStringLiteral("/param.ini"));
    store::createEmptyDatabase(folder + QStringLiteral("/data.mdb"), store::password());
    return folder;
}

// `kromo --import file` in a fresh program folder: its real time is the iteration's, its peak
// resident memory and the file's size are counters.
void importByProgram(benchmark::State& state, const QString& file) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = programFolder();
        const QByteArray program = QFile::encodeName(folder + QStringLiteral("/kromo"));
        const QByteArray path = QFile::encodeName(file);
        const QByteArray out = QFile::encodeName(folder + QStringLiteral("/out.txt"));
        state.ResumeTiming();
        const auto begun = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(program.constData(), program.constData(), "--import", path.constData(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The child's own high-water mark, read while it runs, the last reading kept: what
        // wait4 reports, and the first readings, count the pages of this process, which it was
        // forked from.
        int status = 0;
        qint64 peakKiB = 0;
        const QString statusFile = QStringLiteral("/proc/%1/status").arg(child);
        while (::waitpid(child, &status, WNOHANG) == 0) {
            QFile f(statusFile);
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray& line : f.readAll().split('\n'))
                    if (line.startsWith("VmHWM:"))
                        peakKiB = line.mid(6).trimmed().split(' ')[0].toLongLong();
            ::usleep(2000);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        state.SetIterationTime(seconds);
        state.PauseTiming();
        QFile o(QString::fromLocal8Bit(out));
        o.open(QIODevice::ReadOnly);
        const QByteArray said = o.readAll().trimmed();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError(("kromo --import failed: " + said.left(300)).constData());
        const double fileMiB = static_cast<double>(QFileInfo(file).size()) / (1 << 20);
        state.counters["file_MiB"] = fileMiB;
        state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024;
        state.counters["peak_per_file"] = static_cast<double>(peakKiB) / 1024 / fileMiB;
        state.counters["ms_per_MiB"] = seconds * 1000 / fileMiB;
        state.SetLabel(said.left(120).toStdString());
        state.ResumeTiming();
    }
}

void BM_KromoImport_TenYears(benchmark::State& state) {
    importByProgram(state, world().file("ten-years.ics"));
}
void BM_KromoImport_HostileRules(benchmark::State& state) {
    importByProgram(state, hostileFile("hostile-rules.ics"));
}
void BM_KromoImport_SmallProperties100MB(benchmark::State& state) {
    importByProgram(state, hostileFile("small-properties.ics"));
}
void BM_KromoImport_Line16MiB(benchmark::State& state) {
    importByProgram(state, hostileFile("line-16mib.ics"));
}
void BM_KromoImport_Exdates100000(benchmark::State& state) {
    importByProgram(state, hostileFile("exdates-100000.ics"));
}
void BM_KromoImport_Overrides20000(benchmark::State& state) {
    importByProgram(state, hostileFile("overrides-20000.ics"));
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
// One run each: the 100 MB file alone takes seconds.
BENCHMARK(BM_KromoImport_TenYears)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_KromoImport_HostileRules)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_KromoImport_SmallProperties100MB)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_KromoImport_Line16MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_KromoImport_Exdates100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_KromoImport_Overrides20000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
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
         {"BM_Import", "BM_Calcurse_Import", "import / calcurse -i", 0},
         {"BM_KromoImport_TenYears", "BM_ImportFloor_Parse", "kromo --import / libical parsing",
          3.0},
         {"BM_KromoImport_HostileRules", "BM_KromoImport_TenYears",
          "hostile rules / plain, same size", 0},
         {"BM_KromoImport_SmallProperties100MB", "BM_KromoImport_TenYears",
          "100 MB small properties / plain", 0},
         {"BM_KromoImport_Line16MiB", "BM_KromoImport_TenYears", "16 MiB line / plain", 0},
         {"BM_KromoImport_Exdates100000", "BM_KromoImport_TenYears", "100,000 EXDATEs / plain", 0},
         {"BM_KromoImport_Overrides20000", "BM_KromoImport_TenYears", "20,000 overrides / plain",
          0}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
