// The keys of param.ini, each described once: its Settings field, its default, how a stored
// value is taken, and who writes it. The settings reader, the first start's file, the settings
// window and the tests all read this table, so a new setting is one more row (and, when a
// database keeps it in パラム, one more row of store/param_table.h, whose value it takes).
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <optional>

namespace settings {

// The values loaded from param.ini, held for the whole run, each field named for its role; kKeys
// gives the key each is stored under. A field whose key was never read stays empty.
struct Settings {
    // The page's colours, each six hex digits: its background, the schedule table's background
    // and border, the day heading of Sundays and holidays and of Saturdays, the row of hours.
    QString backgroundColor, tableColor, borderColor, holidayColor, saturdayColor, hourRowColor;
    // The colours an appointment is drawn in, numbers 1 to 4 at indexes 1 to 4 (index 0 unused);
    // number 4 is a copy of tableColor.
    std::array<QString, 5> appointmentColor;
    // The period the page shows, "0" to "4" for 7, 15, 30, 60 and 90 days.
    QString displayPeriod;
    // The auto-refresh choice, "0" (none) to "7"; refreshSeconds holds its seconds.
    QString refreshInterval;
    // "1" lists a day's appointments colour by colour; anything else, by start time only.
    QString sortByColor;
    QString reminderLead;  // the reminder's lead, "0" to "5"; empty (none) while the key is missing
    // "0" builds the calendar by the fixed table; anything else, no key included, by the
    // holidays of the law.
    QString holidaysByLaw;
    // "1" shows each day's 六曜 and the period's era year; anything else, no key included, not.
    QString showKoyomi;
    QString databasePath;
    // The main window's position and size in twips.
    QString windowLeft, windowTop, windowHeight, windowWidth;
    // Synchronisation with a calendar server: the collection's address, the user name, and
    // "1" for a run with each auto-refresh. The password is never a setting (platform/keyring.h).
    QString syncAddress, syncUser, syncOnRefresh;
    // For colours 1 to 4 (index 0 unused), the calendar their appointments go to: empty for the
    // account's collection "[dav]", "none" for none (kept on this machine only), or another
    // calendar's address on the same server.
    std::array<QString, 5> calendarOfColor;
    // "1" begins the month view's weeks on Monday; anything else, no key included, on Sunday.
    QString weekStart;
    int refreshSeconds = 0;
};

// Whether the page shows each day's 六曜 and the print its era year: "[koyomi]" "1" only.
inline bool showsKoyomi(const Settings& s) {
    return s.showKoyomi == QLatin1String("1");
}

// How a stored value line becomes the field's text.
enum class Normaliser {
    AsRead,    // the line as it stands
    Position,  // a window position: "0" for no number or a negative one
    Height,    // the window height: "0" for no number, "7140" below that
    Width,     // the window width: "0" for no number, "9735" below that
    ColorHex,  // padded with "0" to six characters; anything but six hex digits is the default
};

// Who puts the key into param.ini.
enum class Written {
    FirstStart,  // createSettingsFile writes it, in table order
    Appended,    // loadSettings appends an empty line, the key and its default when none was loaded
    // Only the settings window adds it, when registering finds it missing and its value is not
    // the default: a user who never makes the choice keeps the file as it was.
    Registered,
};

struct Key {
    const char* name;  // without brackets: "bc" is the key line "[bc]"
    QString& (*field)(Settings&);
    // A second field that takes the same value (appointmentColor number 4 follows tableColor), or
    // null.
    QString& (*copy)(Settings&);
    // createSettingsFile's default; null for "[path]", whose default is the program's data.mdb. A
    // key kept in パラム takes the value of its row in a new database (store/param_table.h).
    const char* defaultValue;
    Normaliser normaliser;
    Written written;
    // Kept in table パラム of a database: a first start carries it over from there, and a new
    // database gets a row holding the default.
    bool inParamTable;
};

extern const std::array<Key, 28> kKeys;

// The row of `name` (without brackets), or null when there is none.
const Key* findKey(const QString& name);
// The row whose key line ("[" + name + "]") is `line`, or null.
const Key* keyOfLine(const QString& line);
QString keyLine(const Key& k);

// A geometry text rounded to a whole number (halves to even), or nothing when it is no plain
// decimal number (optional sign, digits, optional fraction) or does not fit 32 bits.
std::optional<qint64> roundedNumber(const QString& text);

// The value `stored` becomes under the key's normaliser.
QString normalised(const Key& k, const QString& stored);

}  // namespace settings
