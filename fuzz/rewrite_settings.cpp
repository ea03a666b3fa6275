// rewriteSettingsFile over any param.ini with any replacements.
#include <QDir>

#include "fuzz/entries.h"
#include "fuzz/support.h"
#include "platform/textfile.h"
#include "settings/settings.h"

namespace fuzz {

namespace {

const char* const kKeys[] = {"[x]", "[path]", "[bc]", "[tc]", "[1]", "[disp]", "[tim]", "[sort]"};
const char* const kValues[] = {"0", "9735", "FF8C8C", "/tmp/data.mdb", "", "1", "データ"};

}  // namespace

// The input: a count byte, then per replacement a key, a mode and a value; a few lines to
// append; the rest is param.ini.
bool rewriteSettingsFile(const std::uint8_t* data, std::size_t size) {
    static const QString folder = [] {
        const QString f = scratchFolder() + QStringLiteral("/rewriteSettingsFile");
        check(QDir().mkpath(f), "cannot make the rewriteSettingsFile folder");
        return f;
    }();
    Reader r(data, size);
    struct Wanted {
        QString key;
        bool keepOld;
        QString value;
    };
    std::vector<Wanted> wanted;
    const int count = r.byte() % 4;
    for (int i = 0; i < count; ++i) {
        Wanted w;
        w.key = r.pick(kKeys, std::size(kKeys));
        w.keepOld = r.byte() % 4 == 0;
        w.value = r.byte() % 2 ? r.units(12) : r.pick(kValues, std::size(kValues), 16);
        wanted.push_back(w);
    }
    QStringList append;
    const int appended = r.byte() % 3;
    for (int i = 0; i < appended; ++i) append << r.pick(kValues, std::size(kValues), 16);
    const QByteArray ini = r.rest();

    const QString path = folder + QStringLiteral("/param.ini");
    writeAll(path, ini);
    std::vector<settings::Replacement> replacements;
    for (const Wanted& w : wanted)
        replacements.push_back(
            {w.key, [w](const QString& old) { return w.keepOld ? old : w.value; }});

    const bool written = settings::rewriteSettingsFile(folder, replacements, append).isOk();
    const QByteArray out = readAll(path);
    check(entries(folder) == QStringList{QStringLiteral("param.ini")}, "dum.ini is gone");
    if (!written) {
        check(out == ini, "a refused rewrite leaves param.ini as it was");
        return false;
    }
    check(allCrlf(out), "every line ends with CR LF");

    const QByteArray crlf = normalised(ini);
    bool matched = false;
    QList<QByteArray> lines = crlf.split('\n');
    lines.removeLast();  // what follows the last CR LF is no line
    for (const QByteArray& line : lines) {
        const QByteArray bare = line.chopped(1);
        for (const Wanted& w : wanted)
            if (bare == w.key.toUtf8()) matched = true;
    }
    if (!matched) {
        QByteArray added;
        for (const QString& a : append) added += a.toUtf8() + "\r\n";
        check(out == appendedAtEnd(crlf, added) || out == appendedBeforeLast(crlf, added),
              "a file with no replaced key keeps its lines");
    }
    return matched;
}

}  // namespace fuzz
