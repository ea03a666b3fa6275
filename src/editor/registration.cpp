// Registration, update and deletion (to be filled in).
#include "editor/registration.h"

namespace editor {

QString check(const Entries&) { return {}; }
std::vector<Row> firstOccurrenceRows(const Entries&) { return {}; }
std::vector<Row> repetitionRows(store::Database&, const Entries&) { return {}; }
void registerInsert(store::Database&, const Entries&) {}
void registerUpdate(store::Database&, qint64, const Entries&) {}
void deleteLaterRepetitions(store::Database&, qint64) {}
void deleteRow(store::Database&, qint64) {}

}  // namespace editor
