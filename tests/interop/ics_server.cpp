// Starting and stopping ics_server.py for a test.
#include "ics_server.h"

#include <sys/prctl.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <stdexcept>

namespace testing_support {

IcsServer::IcsServer() {
    QDir(dir_.path()).mkdir(QStringLiteral("files"));
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free port");
    port_ = probe.serverPort();
    probe.close();
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start(
        QStringLiteral("python3"),
        {QStringLiteral(KROMO_ICS_SERVER), QStringLiteral("--port"), QString::number(port_),
         QStringLiteral("--dir"), dir_.filePath(QStringLiteral("files")), QStringLiteral("--log"),
         logPath(), QStringLiteral("--lifetime"), QStringLiteral("120")});
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port_);
        if (s.waitForConnected(200)) return;
        if (process_.state() == QProcess::NotRunning) break;
        QThread::msleep(50);
    }
    throw std::runtime_error("the publishing server did not start");
}

IcsServer::~IcsServer() {
    process_.kill();
    process_.waitForFinished(5000);
}

void IcsServer::publish(const QString& name, const QByteArray& text) {
    QFile f(dir_.filePath(QStringLiteral("files/") + name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw std::runtime_error("cannot publish");
}

QUrl IcsServer::url(const QString& name) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(name));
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
