// Whole commands of the program on a calendar shaped like a busy person's ten years (see
// real_calendar.h): a period's export and PDF from the ten-year database against the same from
// a database of that period alone, and the import of the whole file against libical's parse of
// it (of plain events, and of the same events as another program writes them, with the
// properties the program does not read). KROMO_BENCH_PROGRAM names another folder of built programs
// to time instead of this build's, so that two builds can be measured on the same files.
#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "interop/ical.h"
#include "platform/textfile.h"
#include "ratio_reporter.h"
#include "real_calendar.h"
#include "store/database.h"

namespace {

const QString kZone = QStringLiteral("Asia/Tokyo");
const QDate kFrom(2021, 3, 1), kTo(2021, 5, 29);

QString programDir() {
    const QByteArray chosen = qgetenv("KROMO_BENCH_PROGRAM");
    return chosen.isEmpty() ? QStringLiteral(KROMO_BENCH_PROGRAM_DIR)
                            : QString::fromLocal8Bit(chosen);
}

struct World {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/command-bench-XXXXXX")};
    QByteArray text, asWritten;  // the calendar of plain events, and as another program writes it
    int events = 0, occurrences = 0;

    QString file(const QString& name) const { return dir.filePath(name); }

    // A program folder of its own: the programs and p.gif, and a new empty data.mdb.
    QString programFolder(const QString& name) {
        const QString folder = file(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const char* f : {"kromo", "kromo-dbcheck", "kromo-jetread", "p.gif"})
            QFile::copy(programDir() + QLatin1Char('/') + QString::fromLatin1(f),
                        folder + QLatin1Char('/') + QString::fromLatin1(f));
        store::createEmptyDatabase(folder + QStringLiteral("/data.mdb"), store::password());
        return folder;
    }

    World() {
        // Kept for profiling one program by hand: the file and the prepared databases.
        if (!qEnvironmentVariableIsEmpty("KROMO_BENCH_KEEP")) {
            dir.setAutoRemove(false);
            programFolder(QStringLiteral("empty"));
            std::fprintf(stderr, "command_bench: files kept in %s\n", qPrintable(dir.path()));
        }
        const bench_support::RealCalendar cal = bench_support::realCalendar();
        text = cal.text;
        events = cal.events;
        occurrences = cal.occurrences;
        platform::writeFileAtomic(file(QStringLiteral("real.ics")), text);
        asWritten = bench_support::realCalendar(bench_support::CalendarShape::AsWritten).text;
        platform::writeFileAtomic(file(QStringLiteral("as-written.ics")), asWritten);
        interop::ImportOptions in;
        in.zoneId = kZone;
        in.today = QDate(2025, 12, 31);
        {
            auto tenYears = store::Database::openWithoutJetConversion(
                programFolder(QStringLiteral("ten-years")) + QStringLiteral("/data.mdb"),
                store::password());
            const interop::ImportResult r = interop::importCalendar(*tenYears, text, in);
            interop::ExportOptions out;
            out.zoneId = kZone;
            out.from = kFrom;
            out.to = kTo;
            const interop::ExportResult period = interop::exportCalendar(*tenYears, out);
            auto alone = store::Database::openWithoutJetConversion(
                programFolder(QStringLiteral("period")) + QStringLiteral("/data.mdb"),
                store::password());
            const interop::ImportResult p = interop::importCalendar(*alone, period.text, in);
            std::fprintf(stderr,
                         "command_bench: %lld bytes, %d VEVENTs of %d occurrences; read as %d "
                         "events, %d occurrences (%d rows) in ten years, %d in the period; "
                         "programs of %s\n",
                         static_cast<long long>(text.size()), events, occurrences, r.events,
                         r.added, r.rows, p.added, qPrintable(programDir()));
        }
    }
};

World& world() {
    static World w;
    return w;
}

// `kromo args` in `folder`: its real time in seconds, or nothing when it failed (`said` holds
// what it wrote).
std::optional<double> runProgram(const QString& folder, const QStringList& args, QByteArray& said) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TZ"), kZone);
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(folder + QStringLiteral("/kromo"), args);
    const bool done = p.waitForFinished(600000);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    said = p.readAll();
    if (!done || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return seconds;
}

// One timed run of `kromo args` in `folder`; false (the case ended) when it failed.
bool timedRun(benchmark::State& state, const QString& folder, const QStringList& args) {
    QByteArray said;
    const std::optional<double> seconds = runProgram(folder, args, said);
    if (!seconds) {
        state.SkipWithError(("kromo failed: " + said.left(300)).constData());
        return false;
    }
    state.SetIterationTime(*seconds);
    state.SetLabel(QString::fromUtf8(said).simplified().left(60).toStdString());
    return true;
}

// A command on the period, run once before the timing: the file is then one the program has
// opened and closed cleanly, as at every start after the first.
void periodCommand(benchmark::State& state, const char* folderName, const QStringList& args) {
    const QString folder = world().file(QString::fromLatin1(folderName));
    QStringList full = args;
    for (QString& a : full) a.replace(QStringLiteral("@"), folder);
    QByteArray said;
    if (!runProgram(folder, full, said)) {
        state.SkipWithError(("kromo failed: " + said.left(300)).constData());
        return;
    }
    for (auto _ : state)
        if (!timedRun(state, folder, full)) return;
}

const QStringList kExport = {QStringLiteral("--export"), QStringLiteral("@/out.ics"),
                             QStringLiteral("--from"),   QStringLiteral("20210301"),
                             QStringLiteral("--to"),     QStringLiteral("20210529")};
const QStringList kPdf = {QStringLiteral("--pdf"), QStringLiteral("@/out.pdf"),
                          QStringLiteral("--date"), QStringLiteral("20210301")};

void BM_ExportPeriod_TenYears(benchmark::State& state) {
    periodCommand(state, "ten-years", kExport);
}
void BM_ExportPeriod_PeriodAlone(benchmark::State& state) {
    periodCommand(state, "period", kExport);
}
void BM_PdfPeriod_TenYears(benchmark::State& state) {
    periodCommand(state, "ten-years", kPdf);
}
void BM_PdfPeriod_PeriodAlone(benchmark::State& state) {
    periodCommand(state, "period", kPdf);
}

// `kromo --import` of the whole file `name` into a new, empty database.
void importWhole(benchmark::State& state, const char* name) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = w.programFolder(QStringLiteral("import"));
        state.ResumeTiming();
        if (!timedRun(state, folder, {QStringLiteral("--import"), w.file(name)})) return;
    }
}

void libicalParse(benchmark::State& state, const QByteArray& text) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        interop::Component c(icalparser_parse_string(text.constData()));
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
}

void BM_ImportWhole_Program(benchmark::State& state) {
    importWhole(state, "real.ics");
}
void BM_ImportWhole_LibicalParse(benchmark::State& state) {
    libicalParse(state, world().text);
}
void BM_ImportAsWritten_Program(benchmark::State& state) {
    importWhole(state, "as-written.ics");
}
void BM_ImportAsWritten_LibicalParse(benchmark::State& state) {
    libicalParse(state, world().asWritten);
}

BENCHMARK(BM_ExportPeriod_TenYears)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ExportPeriod_PeriodAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_PdfPeriod_TenYears)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PdfPeriod_PeriodAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ImportWhole_Program)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ImportWhole_LibicalParse)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_ImportAsWritten_Program)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_ImportAsWritten_LibicalParse)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    world();  // the file and both databases are made before any timing starts
    bench_support::RatioReporter reporter(
        {{"BM_ExportPeriod_TenYears", "BM_ExportPeriod_PeriodAlone",
          "export of 90 days: ten years / alone", 1.3},
         {"BM_PdfPeriod_TenYears", "BM_PdfPeriod_PeriodAlone", "PDF of 90 days: ten years / alone",
          1.3},
         {"BM_ImportWhole_Program", "BM_ImportWhole_LibicalParse",
          "kromo --import real-shaped / libical", 3.0},
         {"BM_ImportAsWritten_Program", "BM_ImportAsWritten_LibicalParse",
          "kromo --import real-shaped, as written / libical", 3.0}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
