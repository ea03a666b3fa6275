// Reading the table パラム.
#include "store/param_table.h"

#include "store/database.h"

namespace store {

std::optional<QString> paramValue(Database& db, const char* item) {
    const std::optional<Row> row =
        db.openRecordset(QStringLiteral("SELECT 値 FROM パラム WHERE 項目 = ? ;"),
                         {QString::fromLatin1(item)})
            .first();
    if (!row || isNull(row->field(0))) return std::nullopt;
    return row->text(0);
}

}  // namespace store
