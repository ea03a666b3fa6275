// The table パラム: the settings a first start without param.ini carries over, its rows in a new
// database each holding the default a first start would otherwise write, and the reading of a
// row.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace store {

class Database;

struct ParamRow {
    const char* item;   // column 項目: the param.ini key without brackets
    const char* value;  // column 値
};

// In the order the rows are inserted.
inline constexpr std::array<ParamRow, 14> kParamDefaults = {{
    {"x", "0"},
    {"y", "0"},
    {"h", "7125"},
    {"w", "9735"},
    {"bc", "B3D9FF"},
    {"tc", "CDE7E7"},
    {"rd", "FF8C8C"},
    {"bl", "8C8CFF"},
    {"tm", "FFE6FF"},
    {"tl", "008080"},
    {"1", "FFB693"},
    {"2", "FF97CB"},
    {"3", "FFFF9D"},
    {"disp", "0"},
}};

// The value of the row `item` in a new database, or null when パラム has no such row.
constexpr const char* paramDefault(std::string_view item) {
    for (const ParamRow& r : kParamDefaults)
        if (item == r.item) return r.value;
    return nullptr;
}

// The value of the row `item` of パラム in `db`; nothing when there is no such row or its value
// is Null. Raises Error when the engine refuses the statement.
std::optional<QString> paramValue(Database& db, const char* item);

}  // namespace store
