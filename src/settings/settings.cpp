// param.ini: loading it into the Settings, making it on first start, and rewriting it through
// dum.ini.
#include "settings/settings.h"

#include <QFileInfo>
#include <cmath>
#include <limits>
#include <optional>

#include "common/colorhex.h"
#include "platform/textfile.h"
#include "settings/module1.h"
#include "store/dbcheck.h"
#include "store/opendatabaseset.h"

namespace settings {

namespace {

const char* const kNoDatabase = "data.mdbが指定フォルダにありません。設定してください。";
const char* const kCannotCreate = "param.iniを作成できませんでした。既定の設定を使います。";
const char* const kCannotRead = "param.iniを読み込めませんでした。既定の設定を使います。";
// A param.ini is a few hundred bytes; one larger than this is damaged, and reading it whole
// could take all the memory there is.
constexpr qint64 kMaxIniBytes = qint64{1} << 20;

struct Default {
    const char* key;
    const char* value;
};

// The keys after "[path]" in the order filedata writes them, with their defaults.
constexpr Default kDefaults[] = {
    {"x", "0"},       {"y", "0"},       {"h", "7125"},    {"w", "9735"},    {"bc", "B3D9FF"},
    {"tc", "CDE7E7"}, {"rd", "FF8C8C"}, {"bl", "8C8CFF"}, {"tm", "FFE6FF"}, {"tl", "008080"},
    {"1", "FFB693"},  {"2", "FF97CB"},  {"3", "FFFF9D"},  {"disp", "0"},    {"tim", "0"},
};
// パラム holds every key but tim, which always starts at "0".
constexpr int kCarriedKeys = 14;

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

// A line pamwrite writes from a value: one holding a line break would become two lines, the
// second read as the next key's line or lost, so the rewrite is refused instead.
void addValueLine(QByteArray& out, const QString& line, const QString& target) {
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
        throw platform::FileError(
            QStringLiteral("%1: a value holds a line break").arg(target).toStdString());
    addLine(out, line);
}

// The value rounded to a whole number, or nothing when it is no plain decimal number
// (optional sign, digits, optional fraction) or its rounded value does not fit 32 bits.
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

QString geometry(const QString& value, qint64 minimum) {
    const std::optional<qint64> n = roundedNumber(value);
    if (!n) return QStringLiteral("0");
    if (*n < minimum) return QString::number(minimum);
    return value;
}

void storeValue(Settings& s, const QString& key, const QString& value) {
    if (key == QLatin1String("[x]")) {
        s.x = geometry(value, 0);
    } else if (key == QLatin1String("[y]")) {
        s.y = geometry(value, 0);
    } else if (key == QLatin1String("[h]")) {
        s.h = geometry(value, 7140);
    } else if (key == QLatin1String("[w]")) {
        s.w = geometry(value, 9735);
    } else if (key == QLatin1String("[path]")) {
        s.path = value;
    } else if (key == QLatin1String("[bc]")) {
        s.bc = common::hexs(value);
    } else if (key == QLatin1String("[tl]")) {
        s.tl = common::hexs(value);
    } else if (key == QLatin1String("[rd]")) {
        s.rd = common::hexs(value);
    } else if (key == QLatin1String("[bl]")) {
        s.bl = common::hexs(value);
    } else if (key == QLatin1String("[tm]")) {
        s.tm = common::hexs(value);
    } else if (key == QLatin1String("[tc]")) {
        s.tc = common::hexs(value);
        s.flagColor[4] = s.tc;
    } else if (key == QLatin1String("[1]")) {
        s.flagColor[1] = common::hexs(value);
    } else if (key == QLatin1String("[2]")) {
        s.flagColor[2] = common::hexs(value);
    } else if (key == QLatin1String("[3]")) {
        s.flagColor[3] = common::hexs(value);
    } else if (key == QLatin1String("[disp]")) {
        s.disp = value;
    } else if (key == QLatin1String("[tim]")) {
        s.tim = value;
    } else if (key == QLatin1String("[sort]")) {
        s.sort = value;
    }
}

bool isKeyLine(const QString& line) {
    static const char* const kKeys[] = {"[x]",  "[y]",  "[h]",    "[w]",   "[path]", "[bc]",
                                        "[tl]", "[rd]", "[bl]",   "[tm]",  "[tc]",   "[1]",
                                        "[2]",  "[3]",  "[disp]", "[tim]", "[sort]"};
    for (const char* k : kKeys)
        if (line == QLatin1String(k)) return true;
    return false;
}

// Reads every key line and the line after it into `s`. A key line with no line after it
// leaves its field as it was; the value of a key line is never itself read as a key.
void load(Settings& s, const QByteArray& bytes) {
    const std::vector<QByteArray> lines = splitLines(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        if (!isKeyLine(line) || i + 1 >= lines.size()) continue;
        storeValue(s, line, QString::fromUtf8(lines[i + 1]));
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

QByteArray layout(const QString& folder, const QStringList& values) {
    QByteArray out;
    addLine(out, QStringLiteral("[path]"));
    addLine(out, programDatabase(folder));
    addLine(out, QString());
    for (int i = 0; i < static_cast<int>(std::size(kDefaults)); ++i) {
        addLine(out, QLatin1Char('[') + QLatin1String(kDefaults[i].key) + QLatin1Char(']'));
        addLine(out, values[i]);
        addLine(out, QString());
    }
    addLine(out, QString());
    return out;
}

QByteArray defaultText(const QString& folder) {
    QStringList values;
    for (const Default& d : kDefaults) values << QLatin1String(d.value);
    return layout(folder, values);
}

// The values of パラム in the program folder's own data.mdb, or nothing when any of them
// cannot be had. A value holding a line break would split its line and shift every key after
// it, so it counts as unusable too.
std::optional<QStringList> carriedValues(const QString& folder, const store::Notify& notify) {
    try {
        std::unique_ptr<store::Database> db = store::openDatabase(programDatabase(folder), notify);
        QStringList values;
        for (int i = 0; i < kCarriedKeys; ++i) {
            const store::Recordset rs =
                db->openRecordset(QStringLiteral("SELECT 値 FROM パラム WHERE 項目 = '") +
                                  QLatin1String(kDefaults[i].key) + QStringLiteral("' ;"));
            if (rs.eof() || store::isNull(rs.field(0))) return std::nullopt;
            const QString v = rs.text(0);
            if (v.contains(QLatin1Char('\r')) || v.contains(QLatin1Char('\n'))) return std::nullopt;
            values << v;
        }
        values << QStringLiteral("0");  // tim
        return values;
    } catch (const store::Error&) {
        return std::nullopt;
    }
}

QByteArray newFileText(const QString& folder, const store::Notify& notify) {
    if (const std::optional<QStringList> values = carriedValues(folder, notify))
        return layout(folder, *values);
    return defaultText(folder);
}

}  // namespace

void readSettings(const QByteArray& bytes, Settings& s) {
    load(s, bytes);
}

Settings defaultSettings(const QString& folder) {
    Settings s;
    load(s, defaultText(folder));
    s.sort = QStringLiteral("0");
    s.refreshSeconds = refreshSecondsFor(s.tim);
    return s;
}

QString colorOrDefault(const QString& value, const char* key) {
    if (!value.isEmpty()) return value;
    const QLatin1String k(key);
    if (k == QLatin1String("4")) return QStringLiteral("CDE7E7");  // flagColor 4 copies tc
    for (const Default& d : kDefaults)
        if (k == QLatin1String(d.key)) return QLatin1String(d.value);
    return value;
}

QString dispOrDefault(const Settings& s) {
    return s.disp.isEmpty() ? QStringLiteral("0") : s.disp;
}

int refreshSecondsFor(const QString& tim) {
    static const int kSeconds[] = {0, 60, 180, 300, 600, 1800, 2700, 3600};
    if (tim.size() != 1 || tim[0] < QLatin1Char('0') || tim[0] > QLatin1Char('7')) return 0;
    return kSeconds[tim[0].unicode() - '0'];
}

int timerIntervalFor(const QString& tim) {
    return refreshSecondsFor(tim) == 0 ? 0 : 30;
}

void pamwrite(const QString& folder, const std::vector<Replacement>& replacements,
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
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        out += "\r\n";
        std::size_t r = 0;
        while (r < keys.size() && keys[r] != lines[i]) ++r;
        if (r == keys.size()) continue;
        // A key line at the very end still gets its value line, made from an empty old value.
        const bool hasValue = i + 1 < lines.size();
        const QString oldValue = hasValue ? QString::fromUtf8(lines[i + 1]) : QString();
        addValueLine(out, replacements[r].newValue(oldValue), target);
        if (hasValue) ++i;
    }
    QByteArray tail;
    if (!append.isEmpty() && endsWithLoneKey(out)) {
        // The first appended line would become the value of a key line the file ends with
        // (a file cut short), changing that setting at the next start; the key stays last.
        const qsizetype before = out.lastIndexOf("\r\n", out.size() - 3);
        const qsizetype cut = before < 0 ? 0 : before + 2;
        tail = out.mid(cut);
        out.truncate(cut);
    }
    for (const QString& line : append) addValueLine(out, line, target);
    out += tail;

    platform::writeViaTemp(folder + QStringLiteral("/dum.ini"), target, out);
}

void filedata(const QString& folder, const std::function<void(const QString&)>& notify) {
    platform::writeFileAtomic(paramIni(folder), newFileText(folder, notify));
}

void filedata(const QString& folder) {
    filedata(folder, {});
}

bool pamset(Module1& m, platform::Platform& p) {
    const QString folder = p.programFolder;
    const QString ini = paramIni(folder);
    store::keepCheckRecordIn(folder);
    const store::Notify notify = [&p](const QString& text) { p.dialogs.message(nullptr, text); };

    Settings& s = m.settings;
    std::optional<QByteArray> bytes;
    if (!QFileInfo(ini).isDir()) bytes = platform::readFile(ini, kMaxIniBytes);
    if (!bytes) {
        if (QFileInfo::exists(ini)) {
            // There but unreadable: making a new one would throw the user's settings away.
            p.dialogs.message(nullptr, QString::fromUtf8(kCannotRead));
            bytes = defaultText(folder);
        } else {
            bytes = newFileText(folder, notify);
            try {
                platform::writeFileAtomic(ini, *bytes);
            } catch (const platform::FileError&) {
                // The run goes on with the same values, held in memory only.
                p.dialogs.message(nullptr, QString::fromUtf8(kCannotCreate));
            }
        }
    }
    load(s, *bytes);

    if (s.sort.isEmpty()) {
        s.sort = QStringLiteral("0");
        try {
            pamwrite(folder, {}, {QString(), QStringLiteral("[sort]"), QStringLiteral("0")});
        } catch (const platform::FileError&) {
            // param.ini stays as it was; the next start appends the lines again.
        }
    }

    s.refreshSeconds = refreshSecondsFor(s.tim);
    if (m.setTimer1Interval) m.setTimer1Interval(timerIntervalFor(s.tim));
    m.refreshStamp = p.clock.secondsSinceMidnight();

    if (!store::opendatabaseset(m.db, s.path, notify)) {
        p.dialogs.message(nullptr, QString::fromUtf8(kNoDatabase));
        return false;
    }
    return true;
}

}  // namespace settings
