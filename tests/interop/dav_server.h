// The CalDAV servers the tests synchronise with, each a process of its own on 127.0.0.1 at a
// free port with its own storage folder, started by the test and killed with it even when the
// test crashes: Radicale, Xandikos, DAViCal, and a small server of our own that answers as some
// servers do and none of those does.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "local_server.h"

namespace testing_support {

class DavServer {
  public:
    virtual ~DavServer();
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;

    // Stops the server (a test of a server that went away); start() brings it back on the
    // same port with the same storage.
    void stop();
    void start();

    int port() const { return server_.port(); }
    QString user() const { return user_; }
    QString password() const { return password_; }
    // The address of the calendar collection `name` (made by makeCalendar), ending in "/".
    virtual QUrl calendarUrl(const QString& name = QStringLiteral("cal")) const = 0;
    // Makes the calendar collection; throws when the server refuses.
    QUrl makeCalendar(const QString& name = QStringLiteral("cal"));
    QString storageFolder() const { return dir_.filePath(QStringLiteral("collections")); }
    // For a test's row names: "Radicale", "Xandikos", "DAViCal", "Scripted".
    virtual QString name() const = 0;
    // False for a server that asks for no login and so cannot refuse a wrong password.
    virtual bool checksLogin() const { return true; }
    // What the server wrote on its standard error (its log), for a test's failure message.
    QByteArray log() const;

  protected:
    DavServer(const QString& user, const QString& password);
    // The program and its arguments at `port`; called by start() before each attempt.
    virtual QStringList command(int port) = 0;
    QTemporaryDir dir_;

  private:
    QString user_, password_;
    LocalServer server_;
};

// Radicale with one htpasswd user and owner-only rights.
class RadicaleServer : public DavServer {
  public:
    // Starts the server and waits (at most 20 s) until it answers; throws when it cannot.
    explicit RadicaleServer(const QString& user = QStringLiteral("alice"),
                            const QString& password = QStringLiteral("secret"));
    // Beside the first user, more users ("name:password" lines) and Radicale's rules of who
    // may read and write what (its rights file, for rights type from_file).
    struct Sharing {
        QByteArray moreUsers;
        QByteArray rights;
    };
    RadicaleServer(const QString& user, const QString& password, const Sharing& sharing);
    ~RadicaleServer() override;
    // http://127.0.0.1:PORT/USER/NAME/
    QUrl calendarUrl(const QString& name = QStringLiteral("cal")) const override;
    QString name() const override { return QStringLiteral("Radicale"); }

  protected:
    QStringList command(int port) override;

  private:
    QString rights_;  // the [rights] section of its configuration
};

// Xandikos, which keeps each collection in a git repository and asks for no login (the
// credentials are sent and ignored).
class XandikosServer : public DavServer {
  public:
    explicit XandikosServer(const QString& user = QStringLiteral("alice"),
                            const QString& password = QStringLiteral("secret"));
    ~XandikosServer() override;
    // http://127.0.0.1:PORT/USER/calendars/NAME/
    QUrl calendarUrl(const QString& name = QStringLiteral("cal")) const override;
    QString name() const override { return QStringLiteral("Xandikos"); }
    bool checksLogin() const override { return false; }
    // The git working tree holding the collection `name`.
    QString collectionFolder(const QString& name) const;

  protected:
    QStringList command(int port) override;
};

// DAViCal on a PostgreSQL cluster of its own, served by PHP's built-in web server
// (tests/interop/davical_server.py), with one user whose calendar home is /caldav.php/USER/.
// The cluster with DAViCal's database is made once per build and copied for each server.
class DavicalServer : public DavServer {
  public:
    // Starts the server and waits (at most 20 s) until it answers; throws when it cannot.
    explicit DavicalServer(const QString& user = QStringLiteral("alice"),
                           const QString& password = QStringLiteral("secret"));
    ~DavicalServer() override;
    // http://127.0.0.1:PORT/caldav.php/USER/NAME/
    QUrl calendarUrl(const QString& name = QStringLiteral("cal")) const override;
    QString name() const override { return QStringLiteral("DAViCal"); }

  protected:
    QStringList command(int port) override;
};

// tests/interop/scripted_dav_server.py: one calendar kept in memory, whose answers the test
// turns with `set` into those of other servers (a refused upload inside a 207, a lost sync
// token, deletions not reported, a calendar made again at the same address).
class ScriptedServer : public DavServer {
  public:
    explicit ScriptedServer(const QString& user = QStringLiteral("alice"),
                            const QString& password = QStringLiteral("secret"));
    ~ScriptedServer() override;
    // http://127.0.0.1:PORT/USER/NAME/ (every name is the one calendar)
    QUrl calendarUrl(const QString& name = QStringLiteral("cal")) const override;
    QString name() const override { return QStringLiteral("Scripted"); }
    bool checksLogin() const override { return false; }
    // Sends one line of control ("refuse-put 会議", "lost-token 403", "hide-deletions",
    // "delete NAME", "recreate"); throws unless the server took it.
    void set(const QString& command);
    // How many requests the server is holding now (after "hold"); -1 when it did not say.
    // It asks with a socket of its own, blocking, so that any thread may ask.
    int held() const;

  protected:
    QStringList command(int port) override;
};

// Xandikos as its defaults make it, the way a user sets it up: the principal /user/ with its
// calendar home, the calendar "calendar" and an address book. It asks for no login.
class DefaultXandikos {
  public:
    // Starts the server and waits (at most 20 s) until it answers; throws when it cannot.
    DefaultXandikos();
    DefaultXandikos(const DefaultXandikos&) = delete;
    DefaultXandikos& operator=(const DefaultXandikos&) = delete;
    // http://127.0.0.1:PORT + path
    QUrl url(const QString& path) const;
    // Its calendar: http://127.0.0.1:PORT/user/calendars/calendar/
    QUrl calendar() const { return url(QStringLiteral("/user/calendars/calendar/")); }

  private:
    QTemporaryDir dir_;
    LocalServer server_;
};

// A calendar as a user sets one up on each real server, by name: on Radicale and DAViCal one
// made by MKCALENDAR with alice's login, on Xandikos the one of its defaults, with no login.
struct ServerCalendar {
    explicit ServerCalendar(const QString& kind);
    std::unique_ptr<RadicaleServer> radicale;
    std::unique_ptr<DefaultXandikos> xandikos;
    std::unique_ptr<DavicalServer> davical;
    QUrl cal;
    QString user, password;
};

// The server a parametrised test runs on, by name.
std::unique_ptr<DavServer> makeServer(const QString& name,
                                      const QString& user = QStringLiteral("alice"),
                                      const QString& password = QStringLiteral("secret"));

}  // namespace testing_support
