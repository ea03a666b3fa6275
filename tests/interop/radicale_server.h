// A real Radicale CalDAV server for the tests: on 127.0.0.1 at a free port, with its own
// storage folder and one htpasswd user, started and stopped by the test.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace testing_support {

class RadicaleServer {
  public:
    // Starts the server and waits (at most 20 s) until it answers; throws when it cannot.
    RadicaleServer(const QString& user = QStringLiteral("alice"),
                   const QString& password = QStringLiteral("secret"));
    // Beside the first user, more users ("name:password" lines) and Radicale's rules of who
    // may read and write what (its rights file, for rights type from_file).
    struct Sharing {
        QByteArray moreUsers;
        QByteArray rights;
    };
    RadicaleServer(const QString& user, const QString& password, const Sharing& sharing);
    ~RadicaleServer();
    RadicaleServer(const RadicaleServer&) = delete;
    RadicaleServer& operator=(const RadicaleServer&) = delete;

    // Stops the server (a test of a server that went away); start() brings it back on the
    // same port with the same storage.
    void stop();
    void start();

    int port() const { return port_; }
    QString user() const { return user_; }
    QString password() const { return password_; }
    // http://127.0.0.1:PORT/USER/NAME/ — made with MKCALENDAR by makeCalendar.
    QUrl calendarUrl(const QString& name = QStringLiteral("cal")) const;
    // Makes the calendar collection; throws when the server refuses.
    QUrl makeCalendar(const QString& name = QStringLiteral("cal"));
    QString storageFolder() const { return dir_.filePath(QStringLiteral("collections")); }

  private:
    QTemporaryDir dir_;
    QString user_, password_;
    int port_ = 0;
    QProcess process_;
};

}  // namespace testing_support
