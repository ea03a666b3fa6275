// param.ini and the in-memory Settings: reading, first creation and rewriting.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

#include "common/status.h"
#include "platform/platform.h"
#include "settings/param_keys.h"
#include "store/calendar.h"

namespace settings {

// A param.ini is a few hundred bytes; one larger than this is damaged, and reading it whole
// could take all the memory there is: every reader refuses it.
inline constexpr qint64 kMaxIniBytes = qint64{1} << 20;

// Reads the text of a param.ini into `s`: every key line and the line after it, whatever the
// line ends (CR LF, LF or CR) and with or without a byte-order mark. Fields whose key is
// missing keep what they held; nothing is written anywhere.
void readSettings(const QByteArray& bytes, Settings& s);

// The Settings of a first start without パラム: the defaults createSettingsFile writes, "[sort]"
// "0", and the database path in `folder`.
Settings defaultSettings(const QString& folder);

// A field whose key is missing from param.ini stays empty, and a Settings made by hand may hold
// anything; the other folders read a colour through this, which gives the value when it is six
// hex digits and else the key's default ("4" is appointmentColor number 4, whose default is
// tableColor's "[tc]").
QString colorOrDefault(const QString& value, const char* key);
QString displayPeriodOrDefault(const Settings& s);
// The rules the calendar is built by: the fixed table for holidaysByLaw "0", which only a user who
// chose it has; the law for anything else, a missing key included.
store::HolidayRules holidayRulesOf(const Settings& s);

// A geometry text of the Settings as whole twips: the reader's own number rule, and 0 for a
// text that is no number, as the reader stores it.
int twipsOf(const QString& text);

// One replacement for rewriteSettingsFile: the key line (with its brackets) and the new value line
// made from the old one (a writer may hand the old line back unchanged).
struct Replacement {
    QString keyLine;
    std::function<QString(const QString& oldValue)> newValue;
    // A key the file lacks is added at its end (an empty line, the key line, the value made
    // from an empty old value) instead of being left out: the keys only the settings window
    // writes.
    bool addWhenMissing = false;
};

// Rewrites param.ini in `folder` through dum.ini: every occurrence of each replaced key gets
// its new value line (a value handed back unchanged keeps the old line's bytes, even when they
// are no UTF-8), keys not in the file are not added unless addWhenMissing says so, `append` lines
// go at the end (but before a last key line that has no value line, which they would otherwise give
// one), every line ends with CR LF. dum.ini is written whole and flushed, then renamed over
// param.ini. A failure (Io, kCannotWriteSettings) leaves param.ini unchanged; a new value or
// appended line holding a CR or LF (a file name may) is such a failure, since it would split its
// line. The caller says what was not saved.
common::Status rewriteSettingsFile(const QString& folder,
                                   const std::vector<Replacement>& replacements,
                                   const QStringList& append = {});

// Writes a new param.ini in `folder`, from table パラム of the folder's data.mdb or else from
// the defaults. Fails (Io, kCannotWriteSettings) when the file cannot be written.
common::Status createSettingsFile(const QString& folder);
// The same, telling the user through `notify` what opening the database has to say (the
// conversion of an old file).
common::Status createSettingsFile(const QString& folder,
                                  const std::function<void(const QString&)>& notify);

// What a param.ini that cannot be written comes to, for a caller with no words of its own.
inline const QString kCannotWriteSettings = QStringLiteral("param.iniを書き込めませんでした。");

// The program folder's data.mdb, opened when first asked for; null when it does not open.
using ProgramDatabase = std::function<store::Database*()>;

// What loadSettings says when param.ini is there but cannot be read, or is missing and cannot
// be made.
inline const QString kCannotReadSettings =
    QStringLiteral("param.iniを読み込めませんでした。既定の設定を使います。");
inline const QString kCannotCreateSettings =
    QStringLiteral("param.iniを作成できませんでした。既定の設定を使います。");

// Reads param.ini in `folder` into `held`: a missing file is made first as createSettingsFile
// makes it, from `programDb` (asked for only then), keys a file lacks are appended with their
// defaults (the other fields whose key is missing keep what `held` had), and refreshSeconds
// follows refreshInterval. A file that is there but cannot be read fails with
// kCannotReadSettings and `held` takes the defaults; one that cannot be made fails with
// kCannotCreateSettings and `held` takes the values it would have held, kept in memory only
// (both Io). Opens no database. Raises nothing: a param.ini that cannot be appended to is left
// for the next start.
common::Status loadSettings(const QString& folder, Settings& held,
                            const ProgramDatabase& programDb);

// refreshSeconds for a refresh interval of "0" to "7"; 0 for any other text.
int refreshSecondsFor(const QString& interval);

}  // namespace settings
