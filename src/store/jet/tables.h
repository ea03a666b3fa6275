// The three tables a Jet file carries over (日付, スケジュール, パラム), the columns wanted from
// each, and the form kromo-jetread hands them to the program in. The decoder takes any bytes
// and checks them whole: the reader's output is not trusted.
#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

#include "store/database.h"

namespace store::jet {

// One table as it is carried over: its name, the columns wanted (by name) and which of them
// is the numeric ID (-1 for none).
struct CarriedTable {
    const char* name;
    std::vector<const char*> columns;
    int idColumn;
};

extern const CarriedTable kDays;
extern const CarriedTable kSchedule;
extern const CarriedTable kParam;

// The rows of the three tables, columns in the order of their CarriedTable; パラム is empty when
// the file has none.
struct Tables {
    std::vector<Params> days, schedule, param;
};

// The form kromo-jetread writes its result in. Raises Error for a row that does not fit its
// table.
QByteArray encodeTables(const Tables& tables);

// The tables back from encodeTables' form; nothing when the bytes break it anywhere (cut short,
// bytes after the end, a text that is no UTF-8).
std::optional<Tables> decodeTables(const QByteArray& bytes);

}  // namespace store::jet
