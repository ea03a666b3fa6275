// The table of param.ini's keys and the normalisers that turn a stored line into a setting.
#include "settings/param_keys.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "common/colorhex.h"
#include "store/param_table.h"

namespace settings {

namespace {

QString geometry(const QString& value, qint64 minimum) {
    const std::optional<qint64> n = roundedNumber(value);
    if (!n) return QStringLiteral("0");
    if (*n < minimum) return QString::number(minimum);
    return value;
}

}  // namespace

// In the order createSettingsFile writes them; then "[sort]", which loadSettings appends, and
// "[hol]", "[dav]",
// "[davuser]", "[davauto]", "[dav1]" to "[dav4]", "[koyomi]" and "[week]", which only a
// settings window adds.
constexpr std::array<Key, 28> kKeys = {{
    {"path", [](Settings& s) -> QString& { return s.databasePath; }, nullptr, nullptr,
     Normaliser::AsRead, Written::FirstStart, false},
    {"x", [](Settings& s) -> QString& { return s.windowLeft; }, nullptr, store::paramDefault("x"),
     Normaliser::Position, Written::FirstStart, true},
    {"y", [](Settings& s) -> QString& { return s.windowTop; }, nullptr, store::paramDefault("y"),
     Normaliser::Position, Written::FirstStart, true},
    {"h", [](Settings& s) -> QString& { return s.windowHeight; }, nullptr, store::paramDefault("h"),
     Normaliser::Height, Written::FirstStart, true},
    {"w", [](Settings& s) -> QString& { return s.windowWidth; }, nullptr, store::paramDefault("w"),
     Normaliser::Width, Written::FirstStart, true},
    {"bc", [](Settings& s) -> QString& { return s.backgroundColor; }, nullptr,
     store::paramDefault("bc"), Normaliser::ColorHex, Written::FirstStart, true},
    {"tc", [](Settings& s) -> QString& { return s.tableColor; },
     [](Settings& s) -> QString& { return s.appointmentColor[4]; }, store::paramDefault("tc"),
     Normaliser::ColorHex, Written::FirstStart, true},
    {"rd", [](Settings& s) -> QString& { return s.holidayColor; }, nullptr,
     store::paramDefault("rd"), Normaliser::ColorHex, Written::FirstStart, true},
    {"bl", [](Settings& s) -> QString& { return s.saturdayColor; }, nullptr,
     store::paramDefault("bl"), Normaliser::ColorHex, Written::FirstStart, true},
    {"tm", [](Settings& s) -> QString& { return s.hourRowColor; }, nullptr,
     store::paramDefault("tm"), Normaliser::ColorHex, Written::FirstStart, true},
    {"tl", [](Settings& s) -> QString& { return s.borderColor; }, nullptr,
     store::paramDefault("tl"), Normaliser::ColorHex, Written::FirstStart, true},
    {"1", [](Settings& s) -> QString& { return s.appointmentColor[1]; }, nullptr,
     store::paramDefault("1"), Normaliser::ColorHex, Written::FirstStart, true},
    {"2", [](Settings& s) -> QString& { return s.appointmentColor[2]; }, nullptr,
     store::paramDefault("2"), Normaliser::ColorHex, Written::FirstStart, true},
    {"3", [](Settings& s) -> QString& { return s.appointmentColor[3]; }, nullptr,
     store::paramDefault("3"), Normaliser::ColorHex, Written::FirstStart, true},
    {"disp", [](Settings& s) -> QString& { return s.displayPeriod; }, nullptr,
     store::paramDefault("disp"), Normaliser::AsRead, Written::FirstStart, true},
    // [tim] is never carried over: a first start always begins without auto-refresh.
    {"tim", [](Settings& s) -> QString& { return s.refreshInterval; }, nullptr, "0",
     Normaliser::AsRead, Written::FirstStart, false},
    {"sort", [](Settings& s) -> QString& { return s.sortByColor; }, nullptr, "0",
     Normaliser::AsRead, Written::Appended, false},
    // The reminder of 通知: a file without it means none, so a first start writes the same file
    // as before and only registering the settings window adds it.
    {"ntf", [](Settings& s) -> QString& { return s.reminderLead; }, nullptr, "0",
     Normaliser::AsRead, Written::Registered, false},
    // The holidays by law unless the user chose the fixed table: a first start writes the same
    // file as before, and only a user who clears the box gets the key, "0".
    {"hol", [](Settings& s) -> QString& { return s.holidaysByLaw; }, nullptr, "1",
     Normaliser::AsRead, Written::Registered, false},
    // The synchronisation account, added only when the user registers one.
    {"dav", [](Settings& s) -> QString& { return s.syncAddress; }, nullptr, "", Normaliser::AsRead,
     Written::Registered, false},
    {"davuser", [](Settings& s) -> QString& { return s.syncUser; }, nullptr, "", Normaliser::AsRead,
     Written::Registered, false},
    {"davauto", [](Settings& s) -> QString& { return s.syncOnRefresh; }, nullptr, "0",
     Normaliser::AsRead, Written::Registered, false},
    // The calendar of each colour, added only when the user binds that colour.
    {"dav1", [](Settings& s) -> QString& { return s.calendarOfColor[1]; }, nullptr, "",
     Normaliser::AsRead, Written::Registered, false},
    {"dav2", [](Settings& s) -> QString& { return s.calendarOfColor[2]; }, nullptr, "",
     Normaliser::AsRead, Written::Registered, false},
    {"dav3", [](Settings& s) -> QString& { return s.calendarOfColor[3]; }, nullptr, "",
     Normaliser::AsRead, Written::Registered, false},
    {"dav4", [](Settings& s) -> QString& { return s.calendarOfColor[4]; }, nullptr, "",
     Normaliser::AsRead, Written::Registered, false},
    // 六曜 and the era year, off unless chosen: a first start writes the same file as before,
    // and only a user who checks the box gets the key.
    {"koyomi", [](Settings& s) -> QString& { return s.showKoyomi; }, nullptr, "0",
     Normaliser::AsRead, Written::Registered, false},
    // The month view's weeks from Monday: only a user who chooses it gets the key, "1".
    {"week", [](Settings& s) -> QString& { return s.weekStart; }, nullptr, "0", Normaliser::AsRead,
     Written::Registered, false},
}};

namespace {

// Each key kept in パラム has its row there, in the same order, and every row is such a key.
constexpr bool paramRowsMatch() {
    std::size_t row = 0;
    for (const Key& k : kKeys) {
        if (!k.inParamTable) continue;
        if (row == store::kParamDefaults.size() ||
            std::string_view(k.name) != store::kParamDefaults[row].item || !k.defaultValue)
            return false;
        ++row;
    }
    return row == store::kParamDefaults.size();
}
static_assert(paramRowsMatch(), "the keys kept in パラム and its default rows differ");

}  // namespace

const Key* findKey(const QString& name) {
    for (const Key& k : kKeys)
        if (name == QLatin1String(k.name)) return &k;
    return nullptr;
}

const Key* keyOfLine(const QString& line) {
    if (line.size() < 3 || !line.startsWith(QLatin1Char('[')) || !line.endsWith(QLatin1Char(']')))
        return nullptr;
    return findKey(line.mid(1, line.size() - 2));
}

QString keyLine(const Key& k) {
    return QLatin1Char('[') + QLatin1String(k.name) + QLatin1Char(']');
}

std::optional<qint64> roundedNumber(const QString& v) {
    qsizetype i = 0;
    if (i < v.size() && (v[i] == QLatin1Char('+') || v[i] == QLatin1Char('-'))) ++i;
    int digits = 0;
    bool point = false;
    for (; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++digits;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    // Halves go to the even number, as the system's own conversion to a whole number does.
    const double r = std::nearbyint(d);
    if (r < std::numeric_limits<qint32>::min() || r > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint64>(r);
}

QString normalised(const Key& k, const QString& stored) {
    switch (k.normaliser) {
        case Normaliser::AsRead:
            return stored;
        case Normaliser::Position:
            return geometry(stored, 0);
        case Normaliser::Height:
            return geometry(stored, 7140);
        case Normaliser::Width:
            return geometry(stored, 9735);
        case Normaliser::ColorHex: {
            // The colour is written into the page after "#": anything but six hex digits
            // could carry markup there, so it is the key's default instead.
            const QString padded = common::padColorHex(stored);
            if (common::colorValueOf(padded)) return padded;
            assert(k.defaultValue);  // every colour key has one
            return QLatin1String(k.defaultValue);
        }
    }
    assert(false && "a normaliser without its case");
    return stored;
}

}  // namespace settings
