// Opening the month view against the period page of the same month, both over a busy person's
// ten years (bench/real_calendar.h imported as the program imports it): the month's weeks read,
// laid out and painted at the window's least size, against the page of 30 days from the 1st read,
// made and written as index.html, and against that page shown: written, then loaded by the
// program's web view until its document is complete.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "interop/ical.h"
#include "month_view/month_data.h"
#include "month_view/month_painter.h"
#include "platform/qt_platform.h"
#include "platform/textfile.h"
#include "platform/web_view.h"
#include "ratio_reporter.h"
#include "real_calendar.h"
#include "store/database.h"
#include "view/page.h"

namespace {

const QString kZone = QStringLiteral("Asia/Tokyo");
// The months measured: each in turn, so that no single month's shape decides.
constexpr std::int16_t kMonths[][2] = {{2017, 5}, {2019, 11}, {2021, 3}, {2023, 8}, {2025, 1}};

struct World {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/month-bench-XXXXXX")};
    std::unique_ptr<store::Database> db;
    settings::Settings s = settings::defaultSettings(QString());

    World() {
        const QString path = dir.filePath(QStringLiteral("data.mdb"));
        store::createEmptyDatabase(path, store::password());
        db = store::Database::openWithoutJetConversion(path, store::password());
        interop::ImportOptions in;
        in.zoneId = kZone;
        in.today = QDate(2025, 12, 31);
        const bench_support::RealCalendar cal = bench_support::realCalendar();
        const interop::ImportResult r = interop::importCalendar(*db, cal.text, in);
        s.displayPeriod = QStringLiteral("2");  // 30 days
        // Every month of the ten years is there before timing: neither case builds one.
        for (const auto& m : kMonths) {
            view::preparePeriod(s, ViewDate{m[0], m[1], 1}, *db);
            if (!month_view::readMonth(s, *db, m[0], m[1], false)) std::abort();
        }
        std::fprintf(stderr, "month_bench: %d occurrences (%d rows) in ten years\n", r.added,
                     r.rows);
    }
};

World& world() {
    static World w;
    return w;
}

// The month view as the window opens it: its weeks read, laid out for the web view's place at
// the window's least size (9435 × 6525 twips), and painted.
void BM_MonthView_Open(benchmark::State& state) {
    World& w = world();
    QImage image(629, 435, QImage::Format_ARGB32_Premultiplied);
    const month_view::Style style =
        month_view::styleOf(w.s, QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& m = kMonths[i++ % std::size(kMonths)];
        month_view::MonthContent content;
        content.year = m[0];
        content.month = m[1];
        content.entries = month_view::readMonth(w.s, *w.db, m[0], m[1], false).value_or({});
        const month_view::Arrangement a =
            month_view::arrange(QRectF(image.rect()), content, style, &image);
        QPainter painter(&image);
        month_view::paint(painter, a, style);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The period page of the same month as writePage makes it: 30 days from the 1st, read, made and
// written.
void BM_PeriodPage_SameMonth(benchmark::State& state) {
    World& w = world();
    const QString index = w.dir.filePath(QStringLiteral("index.html"));
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& m = kMonths[i++ % std::size(kMonths)];
        const ViewDate first{m[0], m[1], 1};
        view::preparePeriod(w.s, first, *w.db);
        const QByteArray page = view::pageText(w.s, first, *w.db);
        platform::writeFileAtomic(index, page, platform::FileMode::Private);
    }
}

// The same page as the user waits for it: written, and loaded by the web view of the window.
void BM_PeriodPage_Shown(benchmark::State& state) {
    World& w = world();
    QWidget window;
    window.resize(629, 435);
    platform::QtWebView view(&window, w.dir.path());
    view.widget()->resize(629, 435);
    window.show();
    QEventLoop loop;
    view.documentComplete = [&](const QString&) { loop.quit(); };
    const QString index = w.dir.filePath(QStringLiteral("index.html"));
    const auto show = [&](const ViewDate& first) {
        view::preparePeriod(w.s, first, *w.db);
        platform::writeFileAtomic(index, view::pageText(w.s, first, *w.db),
                                  platform::FileMode::Private);
        view.navigate(index, platform::Scroll::Top);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    };
    show(ViewDate{2016, 2, 1});  // the engine and its renderer started before timing
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& m = kMonths[i++ % std::size(kMonths)];
        show(ViewDate{m[0], m[1], 1});
    }
}

BENCHMARK(BM_MonthView_Open)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PeriodPage_SameMonth)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PeriodPage_Shown)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    world();  // the database is made before any timing starts
    bench_support::RatioReporter reporter(
        {{"BM_MonthView_Open", "BM_PeriodPage_SameMonth", "month view / period page written", 1.2},
         {"BM_MonthView_Open", "BM_PeriodPage_Shown", "month view / period page shown", 1.2}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
