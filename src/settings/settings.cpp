// param.ini: loading it into the Settings, making it on first start, and rewriting it through
// dum.ini.
#include "settings/settings.h"

#include <QFileInfo>
#include <algorithm>
#include <cassert>
#include <limits>
#include <optional>

#include "common/colorhex.h"
#include "platform/textfile.h"
#include "settings/session.h"
#include "store/dbcheck.h"
#include "store/guarded.h"
#include "store/messages.h"
#include "store/open_database.h"
#include "store/param_table.h"

namespace settings {

namespace {

// Runs `work`, which writes param.ini or dum.ini: the one place where the file layer's exception
// stops, as a failure told in `message`.
template <class Work>
common::Status written(Work&& work, const QString& message = kCannotWriteSettings) {
    try {
        work();
        return common::Status::ok();
    } catch (const platform::FileError&) {
        return common::Status::failure(common::Status::Kind::Io, message);
    }
}

QString paramIni(const QString& folder) {
    return folder + QStringLiteral("/param.ini");
}

QString programDatabase(const QString& folder) {
    return folder + QStringLiteral("/data.mdb");
}

// The file's lines as bytes, without their ends. A file edited by hand may end lines with a
// lone LF or a lone CR, or carry a byte-order mark; all of them still load.
std::vector<QByteArray> splitLines(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') continue;
        lines.push_back(bytes.mid(start, i - start));
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.push_back(bytes.mid(start));
    return lines;
}

void addLine(QByteArray& out, const QString& line) {
    out += line.toUtf8();
    out += "\r\n";
}

// A line rewriteSettingsFile writes from a value: one holding a line break would become two lines,
// the second read as the next key's line or lost, so the rewrite is refused instead.
void addValueLine(QByteArray& out, const QString& line, const QString& target) {
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
        throw platform::FileError(
            QStringLiteral("%1: a value holds a line break").arg(target).toStdString());
    addLine(out, line);
}

bool isKeyLine(const QString& line) {
    return keyOfLine(line) != nullptr;
}

void storeValue(Settings& s, const Key& k, const QString& value) {
    assert(k.field);
    QString& field = k.field(s);
    field = normalised(k, value);
    if (k.copy) k.copy(s) = field;
}

// Reads every key line and the line after it into `s`. A key line with no line after it
// leaves its field as it was; the value of a key line is never itself read as a key.
void load(Settings& s, const QByteArray& bytes) {
    const std::vector<QByteArray> lines = splitLines(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Key* k = keyOfLine(QString::fromUtf8(lines[i]));
        if (!k || i + 1 >= lines.size()) continue;
        storeValue(s, *k, QString::fromUtf8(lines[i + 1]));
        ++i;
    }
}

// True when the last line of `text` is a key line that load finds no value line for.
bool endsWithLoneKey(const QByteArray& text) {
    const std::vector<QByteArray> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!isKeyLine(QString::fromUtf8(lines[i]))) continue;
        if (i + 1 >= lines.size()) return true;
        ++i;
    }
    return false;
}

// The lines createSettingsFile writes: each key of a first start with its value line and an empty
// line, and one more empty line at the end. `values` holds one value per such key after "[path]".
QByteArray layout(const QString& folder, const QStringList& values) {
    QByteArray out;
    int i = 0;
    for (const Key& k : kKeys) {
        if (k.written != Written::FirstStart) continue;
        addLine(out, keyLine(k));
        assert(!k.defaultValue || i < values.size());
        addLine(out, k.defaultValue ? values[i++] : programDatabase(folder));
        addLine(out, QString());
    }
    assert(i == values.size());
    addLine(out, QString());
    return out;
}

QByteArray defaultText(const QString& folder) {
    QStringList values;
    for (const Key& k : kKeys)
        if (k.written == Written::FirstStart && k.defaultValue)
            values << QLatin1String(k.defaultValue);
    return layout(folder, values);
}

// The values of パラム in `db` (the program folder's own data.mdb), or nothing when there is
// no database or any of them cannot be had. A value holding a line break would split its line
// and shift every key after it, so it counts as unusable too.
std::optional<QStringList> carriedValues(store::Database* db) {
    if (!db) return std::nullopt;
    // A パラム that cannot be read gives the defaults, as one without the rows does.
    return store::guarded([&]() -> std::optional<QStringList> {
               QStringList values;
               for (const Key& k : kKeys) {
                   if (k.written != Written::FirstStart || !k.defaultValue) continue;
                   if (!k.inParamTable) {
                       values << QLatin1String(k.defaultValue);
                       continue;
                   }
                   const std::optional<QString> value = store::paramValue(*db, k.name);
                   if (!value) return std::nullopt;
                   const QString& v = *value;
                   if (v.contains(QLatin1Char('\r')) || v.contains(QLatin1Char('\n')))
                       return std::nullopt;
                   values << v;
               }
               return values;
           })
        .value_or(std::nullopt);
}

QByteArray newFileText(const QString& folder, store::Database* db) {
    if (const std::optional<QStringList> values = carriedValues(db)) return layout(folder, *values);
    return defaultText(folder);
}

}  // namespace

void readSettings(const QByteArray& bytes, Settings& s) {
    load(s, bytes);
}

Settings defaultSettings(const QString& folder) {
    Settings s;
    load(s, defaultText(folder));
    for (const Key& k : kKeys)
        if (k.written == Written::Appended) k.field(s) = QLatin1String(k.defaultValue);
    s.refreshSeconds = refreshSecondsFor(s.refreshInterval);
    return s;
}

QString colorOrDefault(const QString& value, const char* key) {
    if (common::colorValueOf(value)) return value;
    // appointmentColor number 4 is a copy of tableColor, and so is its default.
    const QLatin1String name(key);
    const Key* k = findKey(name == QLatin1String("4") ? QStringLiteral("tc") : QString(name));
    return k && k->defaultValue ? QLatin1String(k->defaultValue) : value;
}

int twipsOf(const QString& text) {
    // The reader keeps a value only when it fits 32 bits; kept well inside that, the pixel
    // and twips arithmetic of the window cannot overflow.
    constexpr qint64 kLimit = std::numeric_limits<int>::max() / 32;
    return static_cast<int>(std::clamp(roundedNumber(text).value_or(0), -kLimit, kLimit));
}

QString displayPeriodOrDefault(const Settings& s) {
    return s.displayPeriod.isEmpty() ? QStringLiteral("0") : s.displayPeriod;
}

store::HolidayRules holidayRulesOf(const Settings& s) {
    return s.holidaysByLaw == QLatin1String("0") ? store::HolidayRules::Table
                                                 : store::HolidayRules::Law;
}

int refreshSecondsFor(const QString& interval) {
    static const int kSeconds[] = {0, 60, 180, 300, 600, 1800, 2700, 3600};
    if (interval.size() != 1 || interval[0] < QLatin1Char('0') || interval[0] > QLatin1Char('7'))
        return 0;
    return kSeconds[interval[0].unicode() - '0'];
}

namespace {

// rewriteSettingsFile's work, which raises platform::FileError.
void rewriteRaising(const QString& folder, const std::vector<Replacement>& replacements,
                    const QStringList& append) {
    const QString target = paramIni(folder);
    const std::optional<QByteArray> old = platform::readFile(target, kMaxIniBytes);
    if (!old || QFileInfo(target).isDir())
        throw platform::FileError(QStringLiteral("%1: cannot be read").arg(target).toStdString());

    std::vector<QByteArray> keys;
    for (const Replacement& r : replacements) keys.push_back(r.keyLine.toUtf8());

    // Lines that are not replaced keep their bytes, even when they are no valid UTF-8.
    const std::vector<QByteArray> lines = splitLines(*old);
    QByteArray out;
    std::vector<bool> found(keys.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        out += "\r\n";
        std::size_t r = 0;
        while (r < keys.size() && keys[r] != lines[i]) ++r;
        if (r == keys.size()) continue;
        found[r] = true;
        // A key line at the very end still gets its value line, made from an empty old value.
        const bool hasValue = i + 1 < lines.size();
        const QString oldValue = hasValue ? QString::fromUtf8(lines[i + 1]) : QString();
        const QString newValue = replacements[r].newValue(oldValue);
        if (hasValue && newValue == oldValue) {
            // Handed back unchanged: the old bytes, which a round trip through UTF-8 would
            // change when they are none (a line written by another program or code page).
            out += lines[i + 1];
            out += "\r\n";
        } else {
            addValueLine(out, newValue, target);
        }
        if (hasValue) ++i;
    }
    QStringList toAppend = append;
    for (std::size_t r = 0; r < keys.size(); ++r) {
        if (found[r] || !replacements[r].addWhenMissing) continue;
        toAppend << QString() << replacements[r].keyLine << replacements[r].newValue(QString());
    }
    QByteArray tail;
    if (!toAppend.isEmpty() && endsWithLoneKey(out)) {
        // The first appended line would become the value of a key line the file ends with
        // (a file cut short), changing that setting at the next start; the key stays last.
        const qsizetype before = out.lastIndexOf("\r\n", out.size() - 3);
        const qsizetype cut = before < 0 ? 0 : before + 2;
        tail = out.mid(cut);
        out.truncate(cut);
    }
    for (const QString& line : toAppend) addValueLine(out, line, target);
    out += tail;

    platform::writeViaTemp(folder + QStringLiteral("/dum.ini"), target, out);
}

}  // namespace

common::Status rewriteSettingsFile(const QString& folder,
                                   const std::vector<Replacement>& replacements,
                                   const QStringList& append) {
    return written([&] { rewriteRaising(folder, replacements, append); });
}

common::Status createSettingsFile(const QString& folder,
                                  const std::function<void(const QString&)>& notify) {
    const store::Opened opened = store::openDatabase(programDatabase(folder), notify);
    const QByteArray text = newFileText(folder, opened.db.get());
    return written([&] { platform::writeFileAtomic(paramIni(folder), text); });
}

common::Status createSettingsFile(const QString& folder) {
    return createSettingsFile(folder, {});
}

common::Status loadSettings(const QString& folder, Settings& s, const ProgramDatabase& programDb) {
    using common::Status;
    const QString ini = paramIni(folder);

    Status status;
    std::optional<QByteArray> bytes;
    if (!QFileInfo(ini).isDir()) bytes = platform::readFile(ini, kMaxIniBytes);
    if (!bytes) {
        if (QFileInfo::exists(ini)) {
            // There but unreadable: making a new one would throw the user's settings away.
            status = Status::failure(Status::Kind::Io, kCannotReadSettings);
            bytes = defaultText(folder);
        } else {
            bytes = newFileText(folder, programDb());
            // On failure the run goes on with the same values, held in memory only.
            status =
                written([&] { platform::writeFileAtomic(ini, *bytes); }, kCannotCreateSettings);
        }
    }
    load(s, *bytes);

    QStringList appended;
    for (const Key& k : kKeys) {
        if (k.written != Written::Appended || !k.field(s).isEmpty()) continue;
        k.field(s) = QLatin1String(k.defaultValue);
        appended << QString() << keyLine(k) << QLatin1String(k.defaultValue);
    }
    // A param.ini that cannot be rewritten stays as it was; the next start appends the lines
    // again.
    if (!appended.isEmpty()) (void)rewriteSettingsFile(folder, {}, appended);
    s.refreshSeconds = refreshSecondsFor(s.refreshInterval);
    return status;
}

StartingSession beginSession(Session& session, platform::Platform& p,
                             std::unique_ptr<store::Database> opened) {
    using common::Notice;
    const QString folder = p.programFolder;
    store::keepCheckRecordIn(folder);
    StartingSession starting;
    const store::Notify notify = [&starting](const QString& text) {
        starting.notices.push_back({Notice::Box::Message, text});
    };
    // A first start reads the folder's data.mdb for its new param.ini, which then names that
    // same file: the connection made for the one is the session's.
    const QString programPath = programDatabase(folder);
    std::optional<store::Opened> program;
    const ProgramDatabase programDb = [&]() -> store::Database* {
        if (!program) program = store::openDatabase(programPath, notify);
        return program->db.get();
    };
    const common::Status loaded = loadSettings(folder, session.settings, programDb);
    if (!loaded.isOk()) starting.notices.push_back({Notice::Box::Warning, loaded.message()});
    session.refreshStamp = p.clock.secondsSinceMidnight();

    if (opened && opened->path() == session.settings.databasePath)
        starting.opened.db = std::move(opened);
    else if (program && programPath == session.settings.databasePath)
        starting.opened = std::move(*program);
    else
        starting.opening = store::beginOpening(session.settings.databasePath, notify);
    return starting;
}

Started finishSession(Session& session, StartingSession starting) {
    Started started{false, std::move(starting.notices)};
    store::Opened result = starting.opening ? starting.opening->wait() : std::move(starting.opened);
    if (!result) {
        started.notices.push_back(
            {common::Notice::Box::Warning, store::messageFor(result.failure)});
        return started;
    }
    session.db = std::move(result.db);
    started.opened = true;
    return started;
}

Started startSession(Session& session, platform::Platform& p,
                     std::unique_ptr<store::Database> opened) {
    return finishSession(session, beginSession(session, p, std::move(opened)));
}

}  // namespace settings
