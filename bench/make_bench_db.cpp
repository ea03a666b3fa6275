// Makes the database of a heavy user for the whole-program benchmark: ten years of calendar
// and twenty appointments a day, ending at the current month and the twelve after it.
#include <QCoreApplication>
#include <QDate>
#include <cstdio>

#include "store/calendar.h"
#include "store/database.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kromo-benchdb PATH\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    try {
        store::createEmptyDatabase(path, store::password());
        auto db = store::Database::openWithoutJetConversion(path, store::password());
        const QDate today = QDate::currentDate();
        // Ten years back from today's month, and the thirteen months start-up keeps ready.
        store::buildMonths(*db, today.year(), today.month() - 120, 133);
        store::Transaction t(*db);
        const QString insert = QStringLiteral(
            "INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,備考,フラグ) "
            "VALUES (?,?,?,?,?,?) ;");
        const QDate first = QDate(today.year() - 10, today.month(), 1);
        for (QDate d = first; d < today.addDays(90); d = d.addDays(1)) {
            const QString key = d.toString(QStringLiteral("yyyyMMdd"));
            for (int k = 0; k < 20; ++k) {
                const int start = (k * 2) % 46;
                db->execute(insert, {key,
                                     QStringLiteral("%1%2")
                                         .arg(start / 2, 2, 10, QLatin1Char('0'))
                                         .arg(start % 2 ? "30" : "00"),
                                     QStringLiteral("%1%2")
                                         .arg((start + 2) / 2, 2, 10, QLatin1Char('0'))
                                         .arg(start % 2 ? "30" : "00"),
                                     QStringLiteral("打合せ %1").arg(k), QStringLiteral(" "),
                                     QString::number(k % 4 + 1)});
            }
        }
        t.commit();
    } catch (const store::Error& e) {
        std::fprintf(stderr, "kromo-benchdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
