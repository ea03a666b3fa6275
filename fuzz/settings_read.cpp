// param.ini as arbitrary bytes: the reader and loadSettings.
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <utility>

#include "fuzz/entries.h"
#include "fuzz/support.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "support/fakes.h"

namespace fuzz {

namespace {

// The first field in which two Settings differ, or nothing.
const char* differingField(const settings::Settings& a, const settings::Settings& b) {
    const std::pair<const char*, bool> fields[] = {
        {"bc", a.backgroundColor == b.backgroundColor},
        {"tc", a.tableColor == b.tableColor},
        {"tl", a.borderColor == b.borderColor},
        {"rd", a.holidayColor == b.holidayColor},
        {"bl", a.saturdayColor == b.saturdayColor},
        {"tm", a.hourRowColor == b.hourRowColor},
        {"flag colours", a.appointmentColor == b.appointmentColor},
        {"disp", a.displayPeriod == b.displayPeriod},
        {"tim", a.refreshInterval == b.refreshInterval},
        {"sort", a.sortByColor == b.sortByColor},
        {"path", a.databasePath == b.databasePath},
        {"x", a.windowLeft == b.windowLeft},
        {"y", a.windowTop == b.windowTop},
        {"h", a.windowHeight == b.windowHeight},
        {"w", a.windowWidth == b.windowWidth},
    };
    for (const auto& [name, equal] : fields)
        if (!equal) return name;
    return nullptr;
}

void checkSame(const settings::Settings& a, const settings::Settings& b, const char* what) {
    if (const char* field = differingField(a, b)) {
        std::fprintf(stderr, "%s: %s differs\n", what, field);
        fail(what);
    }
}

// What the main window makes of a geometry: a number, and never below the minimum the reader
// enforces (rounded, so half a twip under it is still the minimum), or the "0" of no number.
void checkGeometry(const QString& v, double minimum, const char* what) {
    // Missing, or no number (which the main window takes as 0 and then its minimum).
    if (v.isEmpty() || v == QLatin1String("0")) return;
    bool ok = false;
    const double d = v.toDouble(&ok);
    check(ok, what);
    check(d >= minimum - 0.5, what);
}

void checkColor(const QString& v, const char* what) {
    check(v.isEmpty() || v.size() >= 6, what);
}

QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

}  // namespace

bool settingsRead(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = bytesOf(data, size);
    settings::Settings s;
    settings::readSettings(bytes, s);

    checkGeometry(s.windowLeft, 0, "x is a number of at least 0");
    checkGeometry(s.windowTop, 0, "y is a number of at least 0");
    checkGeometry(s.windowHeight, 7140, "h is a number of at least 7140");
    checkGeometry(s.windowWidth, 9735, "w is a number of at least 9735");
    for (const QString* c : {&s.backgroundColor, &s.tableColor, &s.borderColor, &s.holidayColor,
                             &s.saturdayColor, &s.hourRowColor})
        checkColor(*c, "a colour has six characters or more");
    for (int i = 1; i <= 4; ++i)
        checkColor(s.appointmentColor[static_cast<std::size_t>(i)], "flag");
    check(s.appointmentColor[4] == s.tableColor, "flag colour 4 is tc");

    // Any line ends read as CR LF: the file rewriteSettingsFile leaves behind loads the same.
    const QByteArray crlf = normalised(bytes);
    if (!crlf.startsWith("\xEF\xBB\xBF")) {
        settings::Settings t;
        settings::readSettings(crlf, t);
        checkSame(s, t, "the CR LF form of the text reads the same");
    }
    return !s.databasePath.isEmpty() || !s.backgroundColor.isEmpty() || !s.displayPeriod.isEmpty();
}

bool loadSettings(const std::uint8_t* data, std::size_t size) {
    static const QString folder = [] {
        const QString f = scratchFolder() + QStringLiteral("/loadSettings");
        check(QDir().mkpath(f), "cannot make the loadSettings folder");
        // A relative path in param.ini lands here, never beside the fuzzer.
        check(::chdir(QFile::encodeName(f).constData()) == 0,
              "cannot enter the loadSettings folder");
        return f;
    }();
    const QByteArray bytes = bytesOf(data, size);
    settings::Settings before;
    settings::readSettings(bytes, before);
    // loadSettings opens (and would convert) whatever file the path names; only a path that names
    // nothing is taken, so that no file outside this folder, nor param.ini, is ever touched.
    const QString& path = before.databasePath;
    if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String("..")) ||
        path.contains(QLatin1Char('~')) || QFileInfo::exists(folder + QLatin1Char('/') + path) ||
        QFileInfo::exists(path))
        return false;

    for (const QString& name : entries(folder)) QFile::remove(folder + QLatin1Char('/') + name);
    const QString ini = folder + QStringLiteral("/param.ini");
    writeAll(ini, bytes);

    testing_support::FakeClock clock;
    testing_support::FakeDialogs dialogs;
    platform::Platform p{clock, dialogs, folder, {}};
    Session m;
    const settings::Started started = settings::startSession(m, p);
    check(!started, "no database opens");
    check(!m.db, "no database is kept");
    check(!started.notices.empty() && started.notices.back().box == common::Notice::Box::Warning &&
              started.notices.back().text ==
                  QStringLiteral("data.mdbが指定フォルダにありません。設定してください。"),
          "the missing database is told");
    check(dialogs.messages.isEmpty(), "the start shows nothing itself");
    check(m.settings.refreshSeconds == settings::refreshSecondsFor(m.settings.refreshInterval),
          "the refresh interval follows tim");

    const QByteArray after = readAll(ini);
    if (before.sortByColor.isEmpty()) {
        check(m.settings.sortByColor == QLatin1String("0"), "a missing sort reads as 0");
        const QByteArray crlf = normalised(bytes);
        const QByteArray sort = "\r\n[sort]\r\n0\r\n";
        check(after == appendedAtEnd(crlf, sort) || after == appendedBeforeLast(crlf, sort),
              "sort is appended");
    } else {
        check(after == bytes, "param.ini with a sort is left as it was");
    }
    check(entries(folder) == QStringList{QStringLiteral("param.ini")}, "no file is left over");

    settings::Settings reread;
    settings::readSettings(after, reread);
    settings::Settings loaded = m.settings;
    loaded.refreshSeconds = 0;
    checkSame(reread, loaded, "the next start reads what this one used");
    return true;
}

}  // namespace fuzz
