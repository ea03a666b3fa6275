// Runs python3-icalendar and calcurse on our files.
#include "peer_readers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTimeZone>

namespace testing_support {

// Supplies sample appointments and has python3-icalendar, calcurse and khal read calendar files,
// so that tests can compare an outside program's view with the times meant. Each reader runs its
// program as a child process, waits a bounded time and reports failure through an empty result, an
// error text or an exit code instead of throwing. The calcurse and khal runs get their home folder
// and zone from the caller. utcInstant gives the expected value in the form the Python reader
// reports.
const std::vector<Row>& acrossYears() {
    // Built once on first use, so the returned reference stays valid between calls. In New York,
    // 10:00 on 2006-04-01 is still winter time (15:00Z), while 10:00 on 2007-04-01 is already
    // summer time (14:00Z).
    static const std::vector<Row> rows = {
        {"19490701", "1000", "1100", "東京の夏時間", " ", "1"},
        {"19491201", "1000", "1100", "東京の冬", " ", "1"},
        {"19760701", "1000", "1100", "1976 年の夏", " ", "1"},
        {"20060401", "1000", "1100", "2006 年の四月一日", " ", "1"},
        {"20070401", "1000", "1100", "2007 年の四月一日", " ", "1"},
        {"20061031", "1000", "1100", "2006 年の十月末", " ", "1"},
        {"20071031", "2300", "2400", "2007 年の十月末", " ", "1"},
        {"20240105", "1200", "1200", "長さのない予定", " ", "1"},
    };
    return rows;
}

QJsonArray readWithPythonIcalendar(const QStringList& files, ZoneRules rules, QString* error) {
    QProcess py;
    QStringList args{QStringLiteral(KROMO_INTEROP_TESTS "/read_icalendar.py")};
    if (rules == ZoneRules::FromEachFile) args << QStringLiteral("--every-definition");
    // Debian's own interpreter, where python3-icalendar is installed.
    py.start(QStringLiteral("/usr/bin/python3"), args + files);
    // The wait also fails when the interpreter never started, so the exit status is looked at only
    // after a finished run.
    if (!py.waitForFinished(60000) || py.exitStatus() != QProcess::NormalExit ||
        py.exitCode() != 0) {
        *error = QString::fromUtf8(py.readAllStandardError());
        if (error->isEmpty()) *error = QStringLiteral("python3 did not run");
        return {};
    }
    // Output that is not a JSON array also gives an empty array, here with `error` left untouched.
    return QJsonDocument::fromJson(py.readAllStandardOutput()).array();
}

QString utcInstant(const QString& date, const QString& time, const QString& zoneId) {
    // QTime has no hour 24, so "2400" is read as 00:00 and a calendar day is added below: 20071031
    // 2400 in New York becomes 00:00 on 1 November, which is 04:00Z.
    QDateTime t(QDate::fromString(date, QStringLiteral("yyyyMMdd")),
                QTime(time.left(2).toInt() % 24, time.mid(2).toInt()), QTimeZone(zoneId.toUtf8()));
    if (time == QLatin1String("2400")) t = t.addDays(1);
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm")) + QLatin1Char('Z');
}

CalcurseImport importWithCalcurse(const QString& file, const QString& folder,
                                  const QString& zoneId) {
    QDir().mkpath(folder);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), zoneId);
    env.insert(QStringLiteral("HOME"), folder);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("calcurse"), {QStringLiteral("-D"), folder, QStringLiteral("-i"), file});
    CalcurseImport r;
    if (!p.waitForFinished(60000)) return r;
    // A crash counts as -1, the value the result also keeps after a timeout or a failed start.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.report = p.readAllStandardOutput() + p.readAllStandardError();
    QFile apts(folder + QStringLiteral("/apts"));
    if (apts.open(QIODevice::ReadOnly)) r.appointments = apts.readAll();
    return r;
}

KhalListing listWithKhal(const QString& file, const QString& folder, const QString& zoneId,
                         const QString& from, const QString& to) {
    QDir().mkpath(folder + QStringLiteral("/calendar"));
    const QString config = folder + QStringLiteral("/config");
    QFile c(config);
    KhalListing r;
    if (!c.open(QIODevice::WriteOnly)) return r;
    // Only %1 and %2 are filled in, %2 in both zone settings; %H, %M and the like carry no digit
    // and reach khal unchanged.
    c.write(QStringLiteral("[calendars]\n[[home]]\npath = %1/calendar\ntype = calendar\n"
                           "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                           "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                           "longdatetimeformat = %Y-%m-%d %H:%M\nlocal_timezone = %2\n"
                           "default_timezone = %2\n")
                .arg(folder, zoneId)
                .toUtf8());
    c.close();
    // Runs khal once; the error text of the import and of the listing gathers in r.said.
    auto khal = [&](const QStringList& args, QByteArray* out) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), zoneId);
        env.insert(QStringLiteral("HOME"), folder);
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), folder);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("khal"), QStringList{QStringLiteral("-c"), config} + args);
        if (!p.waitForFinished(120000)) return -1;
        if (out) *out += p.readAllStandardOutput();
        r.said += p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    r.exitCode = khal({QStringLiteral("import"), QStringLiteral("--batch"), QStringLiteral("-a"),
                       QStringLiteral("home"), file},
                      nullptr);
    if (r.exitCode != 0) return r;
    r.exitCode =
        khal({QStringLiteral("list"), QStringLiteral("--day-format"), QString(),
              QStringLiteral("--format"), QStringLiteral("{start} {end} {title}"), from, to},
             &r.lines);
    return r;
}

}  // namespace testing_support
