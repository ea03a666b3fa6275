// Registering and deleting appointments in the database of a heavy user (ten years of twenty
// appointments a day): a daily repetition of 300 occurrences against a single appointment, and
// deleting 300 later repetitions against deleting one row. The page rebuild is not included.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "common/date.h"
#include "editor/registration.h"
#include "store/calendar.h"
#include "store/database.h"

namespace {

struct Book {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    qint64 lastId = 0;  // the last row of the ten years

    Book() {
        const QString path = dir.filePath(QStringLiteral("data.mdb"));
        store::createEmptyDatabase(path, store::password());
        db = store::Database::openWithoutJetConversion(path, store::password());
        // The calendar of the ten years and of the 300 days the repetition runs over.
        store::buildMonths(*db, 2016, 1, 132);
        store::Transaction tx(*db);
        const QString insert = QStringLiteral(
            "INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,備考,フラグ) "
            "VALUES (?,?,?,?,?,?) ;");
        for (int day = 0; day < 3650; ++day) {
            const QString key = common::dateKey(2016, 1, 1 + day);
            for (int k = 0; k < 20; ++k) {
                const int start = (k * 2) % 46;
                db->execute(insert, {key,
                                     QStringLiteral("%1%2")
                                         .arg(start / 2, 2, 10, QLatin1Char('0'))
                                         .arg(start % 2 ? "30" : "00"),
                                     QStringLiteral("%1%2")
                                         .arg(start / 2 + 1, 2, 10, QLatin1Char('0'))
                                         .arg(start % 2 ? "30" : "00"),
                                     QStringLiteral("予定 %1").arg(k), QStringLiteral(" "),
                                     QString::number(k % 4 + 1)});
            }
        }
        tx.commit();
        lastId = db->lastInsertId();
    }

    // The ID the next inserted row gets: numbers are never reused, even after a delete.
    qint64 nextId() {
        return db
                   ->openRecordset(QStringLiteral(
                       "SELECT seq FROM sqlite_sequence WHERE name = 'スケジュール' ;"))
                   .firstText()
                   .toLongLong() +
               1;
    }
    double added() {
        return db
            ->openRecordset(QStringLiteral("SELECT count(*) FROM スケジュール WHERE ID > ? ;"),
                            {lastId})
            .firstText()
            .toDouble();
    }

    // Back to the ten years alone, so every run measures the same database.
    void reset() {
        db->execute(QStringLiteral("DELETE FROM スケジュール WHERE ID > ? ;"), {lastId});
    }
};

Book& book() {
    static Book b;
    return b;
}

editor::Entries entries() {
    editor::Entries e;
    e.startYear = e.endYear = QStringLiteral("2025");
    e.startMonth = e.endMonth = QStringLiteral("03");
    e.startDay = e.endDay = QStringLiteral("03");
    e.startHour = QStringLiteral("09");
    e.startMinute = QStringLiteral("00");
    e.endHour = QStringLiteral("10");
    e.endMinute = QStringLiteral("30");
    e.title = QStringLiteral("定例会議");
    e.remarks = QStringLiteral("第二会議室\n資料持参");
    e.color = 2;
    return e;
}

editor::Entries daily300(bool skipAll) {
    editor::Entries e = entries();
    e.repeatKind = 0;
    e.count = QStringLiteral("300");
    e.skipHolidays = e.skipSaturdays = e.skipSundays = skipAll;
    return e;
}

void registerOne(benchmark::State& state, const editor::Entries& e) {
    Book& b = book();
    for (auto _ : state) {
        if (!editor::check(e).isOk()) state.SkipWithError("entries refused");
        if (!editor::registerInsert(*b.db, e).isOk()) state.SkipWithError("refused");
        state.PauseTiming();
        state.counters["rows"] = b.added();
        b.reset();
        state.ResumeTiming();
    }
}

void BM_RegisterSingle(benchmark::State& state) {
    registerOne(state, entries());
}

void BM_RegisterDaily300SkipAll(benchmark::State& state) {
    registerOne(state, daily300(true));
}

void BM_DeleteRow(benchmark::State& state) {
    Book& b = book();
    for (auto _ : state) {
        state.PauseTiming();
        if (!editor::registerInsert(*b.db, entries()).isOk()) state.SkipWithError("refused");
        const qint64 id = b.db->lastInsertId();
        state.ResumeTiming();
        if (!editor::deleteRow(*b.db, id).isOk()) state.SkipWithError("refused");
    }
    b.reset();
}

void BM_DeleteLater300(benchmark::State& state) {
    Book& b = book();
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 first = b.nextId();
        if (!editor::registerInsert(*b.db, daily300(false)).isOk()) state.SkipWithError("refused");
        state.ResumeTiming();
        if (!editor::deleteLaterRepetitions(*b.db, first).isOk()) state.SkipWithError("refused");
    }
    if (b.added() != 0) state.SkipWithError("repetitions left behind");
    b.reset();
}

BENCHMARK(BM_RegisterSingle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegisterDaily300SkipAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteLater300)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    book();  // built before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
