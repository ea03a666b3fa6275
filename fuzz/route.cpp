// The link routing over any address, on a small real database that must not change.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDir>

#include "common/date.h"
#include "fuzz/entries.h"
#include "fuzz/support.h"
#include "view/navigation.h"

namespace fuzz {

namespace {

qint64 rows(store::Database& db, const char* table) {
    const store::Recordset rs =
        db.openRecordset(QStringLiteral("SELECT count(*) FROM %1 ;").arg(QString::fromUtf8(table)));
    return rs.firstText().toLongLong();
}

struct Book {
    Session m;
    qint64 days = 0, appointments = 0;
    int changes = 0;
    Book() {
        const QString folder = scratchFolder() + QStringLiteral("/route");
        check(QDir().mkpath(folder), "cannot make the route folder");
        const QString path = folder + QStringLiteral("/data.mdb");
        store::createEmptyDatabase(path, store::password());
        m.db = store::Database::openWithoutJetConversion(path, store::password());
        store::Database& db = *m.db;
        db.execute(
            QStringLiteral("INSERT INTO 日付 (日付, 曜日, 色) VALUES ('20240107', '1', 'Red');"));
        const char* const ids[] = {"1", "2", "40", "9223372036854775807"};
        for (const char* id : ids)
            db.execute(QStringLiteral(
                           "INSERT INTO スケジュール (ID, 日付, 開始時間, 終了時間, スケジュール, "
                           "備考, フラグ) VALUES (%1, '20240107', '0900', '1000', 'a', '', '1');")
                           .arg(QLatin1String(id)));
        days = rows(db, "日付");
        appointments = rows(db, "スケジュール");
        changes = sqlite3_total_changes(db.handle());
    }
};

}  // namespace

bool route(const std::uint8_t* data, std::size_t size) {
    static Book book;
    static unsigned runs = 0;
    const QString address =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<EditorRequest> request = view::route(book.m, address);
    store::Database& db = *book.m.db;
    check(sqlite3_total_changes(db.handle()) == book.changes, "routing changes no row");
    if (++runs % 1024 == 0) {
        check(rows(db, "日付") == book.days, "the days stay");
        check(rows(db, "スケジュール") == book.appointments, "the appointments stay");
    }
    if (!request) return false;
    if (request->mode == QLatin1String("Update")) {
        check(common::isDigits(request->key), "an ID is digits");
        bool ok = false;
        const qint64 id = request->key.toLongLong(&ok);
        check(ok, "an ID fits 64 bits");
        const store::Recordset rs = db.openRecordset(
            QStringLiteral("SELECT ID FROM スケジュール WHERE ID = ? ;"), store::Params{id});
        check(!rs.empty(), "an ID names an appointment");
    } else {
        check(request->mode == QLatin1String("Insert"), "the mode is Insert or Update");
        check(request->key.size() == 8 && common::isDigits(request->key), "a DATE key is 8 digits");
    }
    return true;
}

}  // namespace fuzz
