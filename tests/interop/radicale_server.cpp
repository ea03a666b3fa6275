// Starting and stopping Radicale for the tests.
#include "radicale_server.h"

#include <sys/prctl.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <stdexcept>

#include "interop/dav_client.h"

namespace testing_support {

namespace {

// Runs a Radicale of its own for each RadicaleServer object, on a loopback port and with its files
// in a temporary folder. The constructor picks the port, writes the users, the optional rights and
// the configuration, and only then starts the process, which reads them. It returns once the port
// accepts connections, so a test can send requests at once; the destructor stops the process.
// Setup that fails throws std::runtime_error.
int freePort() {
    QTcpServer probe;
    // Port 0 lets the system choose a free port; the probe closes on return, which leaves the
    // number for Radicale to bind.
    if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free port");
    return probe.serverPort();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

}  // namespace

RadicaleServer::RadicaleServer(const QString& user, const QString& password)
    : RadicaleServer(user, password, Sharing{}) {}

RadicaleServer::RadicaleServer(const QString& user, const QString& password, const Sharing& sharing)
    : user_(user), password_(password), port_(freePort()) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    // One "name:password" line per user, as the htpasswd setting below expects; sharing.moreUsers
    // is appended as it is and must bring its own line ends.
    writeFile(dir_.filePath(QStringLiteral("users")),
              (user + ':' + password + '\n').toUtf8() + sharing.moreUsers);
    // Both forms of this text end in a newline, because the [logging] heading follows it directly
    // in the configuration.
    QString rights = QStringLiteral("type = owner_only\n");
    if (!sharing.rights.isEmpty()) {
        writeFile(dir_.filePath(QStringLiteral("rights")), sharing.rights);
        rights = QStringLiteral("type = from_file\nfile = %1\n")
                     .arg(dir_.filePath(QStringLiteral("rights")));
    }
    // The port fills %1 first, then the three texts fill %2 to %4 in one pass, so a percent sign
    // inside one of them is not taken for a placeholder.
    writeFile(dir_.filePath(QStringLiteral("config")),
              QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                             "[auth]\ntype = htpasswd\nhtpasswd_filename = %2\n"
                             "htpasswd_encryption = plain\ndelay = 0\n"
                             "[storage]\nfilesystem_folder = %3\n"
                             "[rights]\n%4"
                             "[logging]\nlevel = warning\n")
                  .arg(port_)
                  .arg(dir_.filePath(QStringLiteral("users")), storageFolder(), rights)
                  .toUtf8());
    start();
}

RadicaleServer::~RadicaleServer() {
    stop();
}

void RadicaleServer::start() {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes or is killed for its time limit must not leave the server running
    // (and holding the test's output open, which keeps the test runner waiting).
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start(QStringLiteral("radicale"),
                   {QStringLiteral("--config"), dir_.filePath(QStringLiteral("config"))});
    // This shows only that the process was launched; the loop below waits until it listens.
    if (!process_.waitForStarted(10000)) throw std::runtime_error("radicale did not start");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port_);
        // Each attempt uses a new socket and waits up to 200 ms, with a 50 ms pause after a
        // failure.
        if (s.waitForConnected(200)) return;
        if (process_.state() == QProcess::NotRunning)
            throw std::runtime_error("radicale ended at start");
        QThread::msleep(50);
    }
    throw std::runtime_error("radicale did not answer in 20 s");
}

void RadicaleServer::stop() {
    // Makes stopping a server that has already ended, or stopping twice, do nothing.
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        // After five seconds without an end the process is killed, and the second wait collects
        // it.
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QUrl RadicaleServer::calendarUrl(const QString& name) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2/%3/").arg(port_).arg(user_, name));
}

QUrl RadicaleServer::makeCalendar(const QString& name) {
    interop::dav::Client c(calendarUrl(name), user_, password_, 10000);
    const auto r = c.send("MKCALENDAR", calendarUrl(name));
    // Only 201 (created) is accepted, so the address returned is that of a calendar made by this
    // call.
    if (r.status != 201)
        throw std::runtime_error("MKCALENDAR answered " + std::to_string(r.status));
    return calendarUrl(name);
}

}  // namespace testing_support
