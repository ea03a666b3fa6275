// Our small publishing server (ics_server.py) for the tests of subscriptions: the .ics files of
// a folder of its own on 127.0.0.1 at a free port, started and stopped by the test.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <vector>

#include "local_server.h"

namespace testing_support {

class IcsServer {
  public:
    // Starts the server and waits (at most 10 s) until it answers; throws when it cannot.
    IcsServer();
    ~IcsServer();
    IcsServer(const IcsServer&) = delete;
    IcsServer& operator=(const IcsServer&) = delete;

    // Publishes `text` as /name (replacing what was there).
    void publish(const QString& name, const QByteArray& text);
    // http://127.0.0.1:PORT/name
    QUrl url(const QString& name) const;
    // Every request so far, oldest first: path, if_none_match, if_modified_since, status.
    std::vector<QJsonObject> log() const;

  private:
    QString logPath() const { return dir_.filePath(QStringLiteral("requests.log")); }
    QTemporaryDir dir_;
    LocalServer server_;
};

}  // namespace testing_support
