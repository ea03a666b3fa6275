// Starting the tests' servers at ports of their own.
#include "local_server.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <stdexcept>
#include <utility>

namespace testing_support {

namespace {

// The ports the servers are picked from: KROMO_TEST_PORTS ("FIRST-LAST") when a machine needs
// another range, else one below the kernel's range for outgoing connections (32768 and up), so
// that neither the clients' own ports nor another test's port 0 land on it.
std::pair<int, int> portRange() {
    const QList<QByteArray> given = qgetenv("KROMO_TEST_PORTS").split('-');
    if (given.size() == 2) {
        bool firstOk = false, lastOk = false;
        const int first = given[0].trimmed().toInt(&firstOk);
        const int last = given[1].trimmed().toInt(&lastOk);
        if (firstOk && lastOk && first >= 1024 && first <= last && last <= 65535)
            return {first, last};
    }
    return {20000, 31999};
}

// A port of portRange(), free when it is picked.
int pickPort() {
    const auto [first, last] = portRange();
    for (int i = 0; i < 100; ++i) {
        const int port = QRandomGenerator::global()->bounded(first, last + 1);
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) return port;
    }
    throw std::runtime_error("no free port");
}

// The inodes of the sockets listening at `port`, from the kernel's table of TCP sockets.
QList<QByteArray> listeningInodes(int port) {
    QList<QByteArray> out;
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QByteArray wanted = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    f.readLine();  // the header
    while (!f.atEnd()) {
        const QList<QByteArray> fields = f.readLine().simplified().split(' ');
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        if (fields.size() < 10 || fields[3] != "0A") continue;
        if (fields[1].mid(fields[1].indexOf(':') + 1) == wanted) out.push_back(fields[9]);
    }
    return out;
}

// The processes of the group that `leader` leads (itself among them while it runs).
QList<qint64> processGroup(qint64 leader) {
    QList<qint64> out;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) continue;
        // pid (comm) state ppid pgrp ...: the name may hold spaces and parentheses.
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == leader) out.push_back(pid);
    }
    return out;
}

// True when the process `pid` holds one of the sockets `inodes`.
bool holdsSocket(qint64 pid, const QList<QByteArray>& inodes) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
        const QByteArray target = fd.symLinkTarget().toUtf8();
        for (const QByteArray& inode : inodes)
            if (target.endsWith("socket:[" + inode + "]")) return true;
    }
    return false;
}

}  // namespace

bool listensAt(qint64 pid, int port) {
    const QList<QByteArray> inodes = listeningInodes(port);
    return !inodes.isEmpty() && holdsSocket(pid, inodes);
}

bool groupListensAt(qint64 leader, int port) {
    // Nobody listening yet is the common answer while a server starts: no look at every process.
    const QList<QByteArray> inodes = listeningInodes(port);
    if (inodes.isEmpty()) return false;
    if (holdsSocket(leader, inodes)) return true;
    for (const qint64 pid : processGroup(leader))
        if (pid != leader && holdsSocket(pid, inodes)) return true;
    return false;
}

LocalServer::~LocalServer() {
    stop();
}

LocalServer::Outcome LocalServer::launch(const QStringList& cmd) {
    if (logFile_.isEmpty()) {
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        process_.setStandardOutputFile(logFile_, QIODevice::Append);
        process_.setStandardErrorFile(logFile_, QIODevice::Append);
    }
    // A test that crashes or is killed for its time limit must not leave the server running
    // (and holding the test's output open, which keeps the test runner waiting). A server made
    // of several processes (a script starting a database and a web server) is a process group
    // of its own, stopped as one, and each of its processes dies with the one that started it.
    process_.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    process_.start(cmd.front(), cmd.mid(1));
    if (!process_.waitForStarted(10000))
        throw std::runtime_error(cmd.front().toStdString() + " did not start");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        if (groupListensAt(process_.processId(), port_)) return Outcome::Listening;
        // Waiting for its end is also what lets QProcess see that it ended.
        if (process_.waitForFinished(20) || process_.state() == QProcess::NotRunning)
            return Outcome::Ended;
    }
    return Outcome::TimedOut;
}

void LocalServer::start(const Command& command) {
    if (running()) return;
    const bool again = port_ != 0;
    command_ = command;
    QString what;
    // A fresh start that lost its port tries another; a start again keeps its port (the test
    // knows the address), which someone may hold for a moment.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!again) port_ = pickPort();
        const QStringList cmd = command_(port_);
        what = cmd.front();
        switch (launch(cmd)) {
            case Outcome::Listening:
                return;
            case Outcome::TimedOut:
                stop();
                throw std::runtime_error(what.toStdString() + " did not listen in 20 s");
            case Outcome::Ended:
                if (again) QThread::msleep(500);
                break;
        }
    }
    QByteArray log;
    if (QFile f(logFile_); !logFile_.isEmpty() && f.open(QIODevice::ReadOnly)) log = f.readAll();
    throw std::runtime_error(what.toStdString() + " ended at start five times (port " +
                             std::to_string(port_) + "): " + log.right(2000).toStdString());
}

void LocalServer::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    const auto group = static_cast<pid_t>(process_.processId());
    ::kill(-group, SIGTERM);
    if (!process_.waitForFinished(10000)) {
        ::kill(-group, SIGKILL);
        process_.waitForFinished(5000);
    }
    // What the leader left behind of its group when it ended.
    ::kill(-group, SIGKILL);
}

}  // namespace testing_support
