// Starting and stopping ics_server.py for a test.
#include "ics_server.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <stdexcept>

namespace testing_support {

IcsServer::IcsServer() {
    QDir(dir_.path()).mkdir(QStringLiteral("files"));
    server_.start([this](int port) {
        return QStringList{QStringLiteral("python3"),    QStringLiteral(KROMO_ICS_SERVER),
                           QStringLiteral("--port"),     QString::number(port),
                           QStringLiteral("--dir"),      dir_.filePath(QStringLiteral("files")),
                           QStringLiteral("--log"),      logPath(),
                           QStringLiteral("--lifetime"), QStringLiteral("120")};
    });
}

IcsServer::~IcsServer() = default;

void IcsServer::publish(const QString& name, const QByteArray& text) {
    QFile f(dir_.filePath(QStringLiteral("files/") + name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw std::runtime_error("cannot publish");
}

QUrl IcsServer::url(const QString& name) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.port()).arg(name));
}

std::vector<QJsonObject> IcsServer::log() const {
    std::vector<QJsonObject> out;
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly)) return out;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (!line.isEmpty()) out.push_back(QJsonDocument::fromJson(line).object());
    }
    return out;
}

}  // namespace testing_support
