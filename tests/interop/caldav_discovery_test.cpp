// Finding the calendars from an address of the server and the login: a real Radicale, a real
// Xandikos and a real DAViCal from each kind of address they have, and a small server of our own
// for what they do not do (a /.well-known/caldav that redirects to another host or scheme, a home
// with a to-do list and an inbox).
#include "interop/caldav_discovery.h"

#include <sys/prctl.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

#include "interop/dav_client.h"
#include "radicale_server.h"
#include "support/testutil.h"

namespace {

using interop::caldav::discoverCalendars;
using interop::caldav::Discovery;
using testing_support::RadicaleServer;

const QString kWrongLogin = QStringLiteral("ユーザー名またはパスワードが正しくありません。");

// "name|address|colour" per calendar, in the order found, for failures that read well.
QStringList listed(const Discovery& d) {
    QStringList out;
    for (const auto& c : d.calendars)
        out << QStringLiteral("%1|%2|%3").arg(c.name, c.url.toString(), c.color);
    return out;
}

std::string text(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

int freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free port");
    return probe.serverPort();
}

bool waitForPort(int port, const QProcess& p) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && p.state() != QProcess::NotRunning) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200)) return true;
        QThread::msleep(50);
    }
    return false;
}

void stopProcess(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// Our own server (discovery_server.py), whose /.well-known/caldav redirects to `redirect` and
// whose principal names `home` (its own /dav/calendars/alice/ when empty).
class OwnServer {
  public:
    explicit OwnServer(const QString& redirect, const QString& home = {},
                       const QStringList& more = {}) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QStringList args{QStringLiteral(KROMO_DISCOVERY_SERVER), QStringLiteral("--log"), log(),
                         QStringLiteral("--redirect"), redirect};
        if (!home.isEmpty()) args << QStringLiteral("--home") << home;
        args << more;
        process_.start(QStringLiteral("/usr/bin/python3"), args);
        if (!process_.waitForReadyRead(10000)) throw std::runtime_error("server did not start");
        port_ = process_.readLine().trimmed().toInt();
        if (!waitForPort(port_, process_)) throw std::runtime_error("server did not answer");
    }
    ~OwnServer() { stopProcess(process_); }
    int port() const { return port_; }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
    }
    // Every request so far, as the server logged it.
    std::vector<QJsonObject> requests() const {
        std::vector<QJsonObject> out;
        for (const QByteArray& line : testing_support::readAll(log()).split('\n'))
            if (!line.isEmpty()) out.push_back(QJsonDocument::fromJson(line).object());
        return out;
    }

  private:
    QString log() const { return dir_.filePath(QStringLiteral("requests.log")); }
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

TEST(CalendarDiscoveryTest, RadicaleFromEveryKindOfAddress) {
    RadicaleServer server;
    server.makeCalendar(QStringLiteral("cal"));
    interop::dav::Client admin(server.calendarUrl(), server.user(), server.password(), 10000);
    const QUrl work = server.calendarUrl(QStringLiteral("work"));
    const QUrl tasks = server.calendarUrl(QStringLiteral("tasks"));
    const QUrl contacts = server.calendarUrl(QStringLiteral("contacts"));
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    ASSERT_EQ(admin
                  .send("MKCALENDAR", work,
                        head + "<C:mkcalendar xmlns:D=\"DAV:\" "
                               "xmlns:C=\"urn:ietf:params:xml:ns:caldav\" "
                               "xmlns:A=\"http://apple.com/ns/ical/\"><D:set><D:prop>"
                               "<D:displayname>仕事</D:displayname>"
                               "<A:calendar-color>#FF8800FF</A:calendar-color>"
                               "</D:prop></D:set></C:mkcalendar>")
                  .status,
              201);
    ASSERT_EQ(admin
                  .send("MKCALENDAR", tasks,
                        head + "<C:mkcalendar xmlns:D=\"DAV:\" "
                               "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop>"
                               "<D:displayname>やること</D:displayname>"
                               "<C:supported-calendar-component-set><C:comp name=\"VTODO\"/>"
                               "</C:supported-calendar-component-set></D:prop></D:set>"
                               "</C:mkcalendar>")
                  .status,
              201);
    ASSERT_EQ(admin
                  .send("MKCOL", contacts,
                        head + "<D:mkcol xmlns:D=\"DAV:\" "
                               "xmlns:CR=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop>"
                               "<D:resourcetype><D:collection/><CR:addressbook/></D:resourcetype>"
                               "<D:displayname>連絡先</D:displayname></D:prop></D:set></D:mkcol>",
                        {{"Content-Type", "application/xml; charset=utf-8"}})
                  .status,
              201);

    // Neither the to-do list nor the address book; the calendar without a displayname by
    // Radicale's own name for it.
    const QStringList expected = {
        QStringLiteral("alice/cal|%1|").arg(server.calendarUrl().toString()),
        QStringLiteral("仕事|%1|#FF8800FF").arg(work.toString()),
    };
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    struct Case {
        const char* name;
        QString address;
        bool isCalendar, isTaskList;
    };
    const Case cases[] = {
        {"root without a path", root, false, false},
        {"root", root + "/", false, false},
        {"well-known address", root + "/.well-known/caldav", false, false},
        {"principal and home", root + "/alice/", false, false},
        {"principal without its slash", root + "/alice", false, false},
        {"a calendar", work.toString(), true, false},
        {"the to-do list", tasks.toString(), false, true},
        {"a calendar that is not there", root + "/alice/none/", false, false},
    };
    for (const Case& c : cases) {
        const common::Result<Discovery> d =
            discoverCalendars(QUrl(c.address), server.user(), server.password());
        ASSERT_TRUE(d.isOk()) << c.name << ": " << d.status().message().toStdString();
        EXPECT_EQ(listed(*d), expected) << c.name << ":\n" << text(listed(*d));
        EXPECT_EQ(d->startIsCalendar, c.isCalendar) << c.name;
        EXPECT_EQ(d->startIsTaskList, c.isTaskList) << c.name;
    }
}

TEST(CalendarDiscoveryTest, XandikosFromEveryKindOfAddress) {
    testing_support::DefaultXandikos server;
    interop::dav::Client admin(server.url(QStringLiteral("/")), QStringLiteral("alice"),
                               QStringLiteral("secret"), 10000);
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    const QUrl family = server.url(QStringLiteral("/user/calendars/calendar/"));
    const QUrl work = server.url(QStringLiteral("/user/calendars/work/"));
    const interop::dav::Headers xml{{"Content-Type", "application/xml; charset=utf-8"}};
    ASSERT_EQ(admin
                  .send("PROPPATCH", family,
                        head + "<D:propertyupdate xmlns:D=\"DAV:\" "
                               "xmlns:A=\"http://apple.com/ns/ical/\"><D:set><D:prop>"
                               "<D:displayname>家族</D:displayname>"
                               "<A:calendar-color>#33AA55FF</A:calendar-color>"
                               "</D:prop></D:set></D:propertyupdate>",
                        xml)
                  .status,
              207);
    ASSERT_EQ(admin.send("MKCALENDAR", work).status, 201);
    ASSERT_EQ(admin.send("MKCOL", server.url(QStringLiteral("/user/calendars/notes/"))).status,
              201);

    // Not the address book, nor the plain collection beside the calendars.
    const QStringList expected = {
        QStringLiteral("work|%1|").arg(work.toString()),
        QStringLiteral("家族|%1|#33AA55FF").arg(family.toString()),
    };
    for (const char* path :
         {"/", "/.well-known/caldav", "/user/", "/user/calendars/", "/user/calendars/work/"}) {
        const common::Result<Discovery> d = discoverCalendars(
            server.url(QLatin1String(path)), QStringLiteral("alice"), QStringLiteral("secret"));
        ASSERT_TRUE(d.isOk()) << path << ": " << d.status().message().toStdString();
        EXPECT_EQ(listed(*d), expected) << path << ":\n" << text(listed(*d));
    }
}

// DAViCal's layout: everything under /caldav.php/, the principal its own calendar home, the
// well-known address a redirect to /caldav.php/.
TEST(CalendarDiscoveryTest, DavicalFromEveryKindOfAddress) {
    testing_support::DavicalServer server;
    interop::dav::Client admin(server.calendarUrl(), server.user(), server.password(), 10000);
    const QUrl cal = server.makeCalendar(QStringLiteral("cal"));
    const QUrl work = server.calendarUrl(QStringLiteral("work"));
    const QUrl tasks = server.calendarUrl(QStringLiteral("tasks"));
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    // DAViCal reads a request's body only when its type says XML.
    const interop::dav::Headers xml{{"Content-Type", "application/xml; charset=utf-8"}};
    ASSERT_EQ(admin
                  .send("MKCALENDAR", work,
                        head + "<C:mkcalendar xmlns:D=\"DAV:\" "
                               "xmlns:C=\"urn:ietf:params:xml:ns:caldav\" "
                               "xmlns:A=\"http://apple.com/ns/ical/\"><D:set><D:prop>"
                               "<D:displayname>仕事</D:displayname>"
                               "<A:calendar-color>#FF8800FF</A:calendar-color>"
                               "</D:prop></D:set></C:mkcalendar>",
                        xml)
                  .status,
              201);
    ASSERT_EQ(admin
                  .send("MKCALENDAR", tasks,
                        head + "<C:mkcalendar xmlns:D=\"DAV:\" "
                               "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop>"
                               "<D:displayname>やること</D:displayname>"
                               "<C:supported-calendar-component-set><C:comp name=\"VTODO\"/>"
                               "</C:supported-calendar-component-set></D:prop></D:set>"
                               "</C:mkcalendar>",
                        xml)
                  .status,
              201);

    // Not the to-do list, nor DAViCal's own inbox and outbox for scheduling.
    const QStringList expected = {
        QStringLiteral("cal|%1|").arg(cal.toString()),
        QStringLiteral("仕事|%1|#FF8800FF").arg(work.toString()),
    };
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    for (const QString& address : {root + "/", root + "/.well-known/caldav", root + "/caldav.php/",
                                   root + "/caldav.php/alice/", work.toString()}) {
        const common::Result<Discovery> d =
            discoverCalendars(QUrl(address), server.user(), server.password());
        ASSERT_TRUE(d.isOk()) << address.toStdString() << ": "
                              << d.status().message().toStdString();
        EXPECT_EQ(listed(*d), expected) << address.toStdString() << ":\n" << text(listed(*d));
    }
}

// Where /.well-known/caldav leads: followed on the same scheme, host and port; elsewhere the
// search stops and the login is sent nowhere but the server the user named.
TEST(CalendarDiscoveryTest, WellKnownRedirectIsFollowedOnlyOnTheSameServer) {
    struct Case {
        const char* name;
        QString redirect;  // "{port}": the server's own
        QString start;     // path on the server
        bool ok;
        QString message;  // part of it, when !ok
        QString home;     // where the principal says the calendars are; empty: on the server
    };
    const Case cases[] = {
        {"same server, a path", QStringLiteral("/dav/"), QStringLiteral("/"), true, {}, {}},
        {"same server, a full address",
         QStringLiteral("http://127.0.0.1:{port}/dav/"),
         QString(),
         true,
         {},
         {}},
        {"starting at the well-known address",
         QStringLiteral("/dav/"),
         QStringLiteral("/.well-known/caldav"),
         true,
         {},
         {}},
        {"starting at the well-known address with a slash",
         QStringLiteral("/dav/"),
         QStringLiteral("/.well-known/caldav/"),
         true,
         {},
         {}},
        {"starting at the calendar home",
         QStringLiteral("/dav/"),
         QStringLiteral("/dav/calendars/alice/"),
         true,
         {},
         {}},
        {"another host name",
         QStringLiteral("http://localhost:{port}/dav/"),
         QStringLiteral("/"),
         false,
         QStringLiteral("localhost"),
         {}},
        {"another scheme",
         QStringLiteral("https://127.0.0.1:{port}/dav/"),
         QStringLiteral("/"),
         false,
         QStringLiteral("https://127.0.0.1"),
         {}},
        {"another port",
         QStringLiteral("http://127.0.0.1:1/dav/"),
         QStringLiteral("/"),
         false,
         QStringLiteral("127.0.0.1:1"),
         {}},
        {"a calendar home on another host", QStringLiteral("/dav/"), QStringLiteral("/"), false,
         QStringLiteral("localhost"),
         QStringLiteral("http://localhost:{port}/dav/calendars/alice/")},
    };
    for (const Case& c : cases) {
        OwnServer server(c.redirect, c.home);
        const common::Result<Discovery> d = discoverCalendars(
            server.url(c.start), QStringLiteral("alice"), QStringLiteral("secret"));
        const QString own = QStringLiteral("127.0.0.1:%1").arg(server.port());
        bool sawDav = false;
        for (const QJsonObject& r : server.requests()) {
            // Every request reached the server by the name the user gave it.
            EXPECT_EQ(r[QLatin1String("host")].toString(), own) << c.name;
            if (r[QLatin1String("path")].toString().startsWith(QLatin1String("/dav/"))) {
                sawDav = true;
                EXPECT_TRUE(r[QLatin1String("auth")].toBool()) << c.name;
            }
        }
        if (!c.ok) {
            EXPECT_FALSE(d.isOk()) << c.name;
            EXPECT_TRUE(
                d.status().message().contains(c.message) &&
                d.status().message().contains(QStringLiteral("パスワードを送らずに止めました")))
                << c.name << ": " << d.status().message().toStdString();
            EXPECT_EQ(sawDav, !c.home.isEmpty()) << c.name;
            continue;
        }
        ASSERT_TRUE(d.isOk()) << c.name << ": " << d.status().message().toStdString();
        const QString home = server.url(QStringLiteral("/dav/calendars/alice/")).toString();
        // Not the to-do list, nor the inbox; a calendar that names no components takes events.
        EXPECT_EQ(listed(*d), (QStringList{QStringLiteral("plain|%1plain/|").arg(home),
                                           QStringLiteral("仕事|%1work/|#3366CCFF").arg(home)}))
            << c.name << ":\n"
            << text(listed(*d));
    }
}

// A principal naming a hundred thousand homes: a few on its own server are asked, within one
// deadline for the whole walk, and a calendar listed by every home is found once.
TEST(CalendarDiscoveryTest, ManyHomesAreBoundedInNumberAndTimeAndCalendarsFoundOnce) {
    auto homesAsked = [](const OwnServer& server) {
        int n = 0;
        for (const QJsonObject& r : server.requests())
            n += r.value(QLatin1String("path")).toString().startsWith(QLatin1String("/dav/h"));
        return n;
    };
    {
        SCOPED_TRACE("a hundred thousand homes of 16,000 calendars");
        OwnServer server(QStringLiteral("/dav/"), {},
                         {QStringLiteral("--homes"), QStringLiteral("100000"),
                          QStringLiteral("--calendars"), QStringLiteral("16000")});
        const common::Result<Discovery> d = discoverCalendars(
            server.url(QStringLiteral("/dav/principals/alice/")), QStringLiteral("alice"),
            QStringLiteral("secret"), testing_support::timeLimitMs(30000));
        ASSERT_TRUE(d.isOk()) << d.status().message().toStdString();
        // The first home is on another port: not asked, and no place among the few.
        EXPECT_EQ(homesAsked(server), interop::caldav::kHomesAsked);
        EXPECT_EQ(d->calendars.size(), std::size_t(interop::caldav::kHomesAsked * 16000 + 1));
        int shared = 0;
        for (const auto& c : d->calendars) shared += c.name == QStringLiteral("共有");
        EXPECT_EQ(shared, 1);
        for (const QJsonObject& r : server.requests())
            EXPECT_FALSE(
                r.value(QLatin1String("path")).toString().startsWith(QLatin1String("/dav/h0/")));
    }
    {
        SCOPED_TRACE("homes each answering within its request's time, together past the deadline");
        OwnServer server(
            QStringLiteral("/dav/"), {},
            {QStringLiteral("--homes"), QStringLiteral("10"), QStringLiteral("--calendars"),
             QStringLiteral("1"), QStringLiteral("--delay"), QStringLiteral("0.8")});
        const common::Result<Discovery> d =
            discoverCalendars(server.url(QStringLiteral("/dav/principals/alice/")),
                              QStringLiteral("alice"), QStringLiteral("secret"), 10000, 2000);
        EXPECT_FALSE(d.isOk());
        EXPECT_EQ(d.status().message(),
                  QStringLiteral("サーバーの応答に時間がかかりすぎるため、カレンダーの"
                                 "検索を 2 秒で止めました。"));
        EXPECT_LT(homesAsked(server), interop::caldav::kHomesAsked);
    }
}

TEST(CalendarDiscoveryTest, FailuresSayWhy) {
    RadicaleServer server;
    server.makeCalendar();
    OwnServer own(QStringLiteral("/dav/"));
    const QString closed = QStringLiteral("http://127.0.0.1:%1/").arg(freePort());
    struct Case {
        const char* name;
        QUrl address;
        QString password;
        QString message;  // part of it
    };
    const Case cases[] = {
        {"wrong password at Radicale", server.calendarUrl(), QStringLiteral("wrong"), kWrongLogin},
        {"wrong password at a redirected server", own.url(QStringLiteral("/")),
         QStringLiteral("wrong"), kWrongLogin},
        {"nobody listening", QUrl(closed), QStringLiteral("secret"),
         QStringLiteral("接続できませんでした")},
        {"plain http to another machine", QUrl(QStringLiteral("http://192.0.2.1/dav/")),
         QStringLiteral("secret"), QStringLiteral("暗号化されていない接続")},
        {"no web address", QUrl(QStringLiteral("ftp://127.0.0.1/")), QStringLiteral("secret"),
         QStringLiteral("http:// または https://")},
    };
    for (const Case& c : cases) {
        QElapsedTimer t;
        t.start();
        const common::Result<Discovery> d =
            discoverCalendars(c.address, QStringLiteral("alice"), c.password, 5000);
        EXPECT_FALSE(d.isOk()) << c.name;
        EXPECT_TRUE(d.status().message().contains(c.message))
            << c.name << ": " << d.status().message().toStdString();
        EXPECT_FALSE(d.status().message().contains(c.password)) << c.name;
        // Each is refused before, or at, the deadline of 5 s it was given.
        EXPECT_LT(t.elapsed(), 5000 + testing_support::kHeldRequestLimitMs) << c.name;
    }
}

// kromo --calendars, the real program with no display and no keyring.
TEST(CalendarsCommandTest, PrintsOneCalendarALineOrSaysWhyItCannot) {
    RadicaleServer server(QStringLiteral("alice"), QStringLiteral("Pw-51c0-ひみつ"));
    server.makeCalendar(QStringLiteral("cal"));
    const QString root = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
    QTemporaryDir folder;
    const QString built = QStringLiteral(KROMO_PROGRAM_DIR);
    for (const char* f : {"kromo", "p.gif"})
        ASSERT_TRUE(QFile::copy(built + '/' + f, folder.filePath(QString::fromLatin1(f))));
    const QByteArray password = server.password().toUtf8();
    struct Case {
        const char* name;
        QStringList args;
        QByteArray input;
        int code;
        QByteArray out;
        QString err;  // part of it
    };
    const QString user = QStringLiteral("--user"), url = QStringLiteral("--url"),
                  fromStdin = QStringLiteral("--password-stdin"),
                  command = QStringLiteral("--calendars");
    const Case cases[] = {
        {"from the root",
         {command, url, root, user, server.user(), fromStdin},
         password + "\n",
         0,
         server.calendarUrl().toString().toUtf8() + "\talice/cal\n",
         {}},
        {"wrong password",
         {command, url, root, user, server.user(), fromStdin},
         "wrong\n",
         1,
         {},
         kWrongLogin},
        {"no keyring and no password given",
         {command, url, root, user, server.user()},
         {},
         1,
         {},
         QStringLiteral("パスワードを読めません")},
        {"no user",
         {command, url, root, fromStdin},
         password + "\n",
         2,
         {},
         QStringLiteral("--calendars には --user が要ります。")},
        {"no address",
         {command, user, server.user()},
         {},
         2,
         {},
         QStringLiteral("--calendars には --url が要ります。")},
        {"no web address",
         {command, url, QStringLiteral("cal.example"), user, server.user()},
         {},
         2,
         {},
         QStringLiteral("--url には http または https")},
    };
    for (const Case& c : cases) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* v :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            e.remove(QString::fromLatin1(v));
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
        p.setProcessEnvironment(e);
        p.start(folder.filePath(QStringLiteral("kromo")), c.args);
        p.write(c.input);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000)) << c.name;
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), c.code) << c.name << ": " << err.toStdString();
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_TRUE(QString::fromUtf8(err).contains(c.err)) << c.name << ": " << err.toStdString();
        EXPECT_FALSE(out.contains(password) || err.contains(password)) << c.name;
    }
    // Listing writes nothing: no settings, no database.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("kromo"), QStringLiteral("p.gif")}));

    // A name holding a tab, a line break or a backslash still makes one line: they are escaped.
    const QUrl odd = server.makeCalendar(QStringLiteral("odd"));
    interop::dav::Client admin(odd, server.user(), server.password(), 10000);
    const int patched =
        admin
            .send("PROPPATCH", odd,
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propertyupdate xmlns:D=\"DAV:\">"
                  "<D:set><D:prop><D:displayname>Team&#9;East&#10;West\\x</D:displayname>"
                  "</D:prop></D:set></D:propertyupdate>",
                  {{"Content-Type", "application/xml; charset=utf-8"}})
            .status;
    ASSERT_EQ(patched, 207);
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
    p.setProcessEnvironment(e);
    p.start(folder.filePath(QStringLiteral("kromo")),
            {command, url, root, user, server.user(), fromStdin});
    p.write(password + "\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray listed = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(listed.contains(odd.toString().toUtf8() + "\tTeam\\tEast\\nWest\\\\x\n"))
        << listed.toStdString();
    EXPECT_EQ(listed.count('\n'), 2) << listed.toStdString();
}

}  // namespace
