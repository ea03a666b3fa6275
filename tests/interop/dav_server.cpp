// Starting and stopping the tests' CalDAV servers.
#include "dav_server.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <stdexcept>

#include "interop/dav_client.h"

namespace testing_support {

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

}  // namespace

DavServer::DavServer(const QString& user, const QString& password)
    : user_(user), password_(password) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    // Xandikos logs every request there; the test shows it only when it fails.
    server_.setLogFile(dir_.filePath(QStringLiteral("server.log")));
}

DavServer::~DavServer() {
    stop();
}

void DavServer::start() {
    server_.start([this](int port) { return command(port); });
}

QByteArray DavServer::log() const {
    QFile f(dir_.filePath(QStringLiteral("server.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void DavServer::stop() {
    server_.stop();
}

QUrl DavServer::makeCalendar(const QString& name) {
    interop::dav::Client c(calendarUrl(name), user_, password_, 10000);
    const auto r = c.send("MKCALENDAR", calendarUrl(name));
    if (r.status != 201)
        throw std::runtime_error("MKCALENDAR answered " + std::to_string(r.status) + " " +
                                 r.body.toStdString());
    return calendarUrl(name);
}

RadicaleServer::RadicaleServer(const QString& user, const QString& password)
    : RadicaleServer(user, password, Sharing{}) {}

RadicaleServer::RadicaleServer(const QString& user, const QString& password, const Sharing& sharing)
    : DavServer(user, password) {
    writeFile(dir_.filePath(QStringLiteral("users")),
              (user + ':' + password + '\n').toUtf8() + sharing.moreUsers);
    rights_ = QStringLiteral("type = owner_only\n");
    if (!sharing.rights.isEmpty()) {
        writeFile(dir_.filePath(QStringLiteral("rights")), sharing.rights);
        rights_ = QStringLiteral("type = from_file\nfile = %1\n")
                      .arg(dir_.filePath(QStringLiteral("rights")));
    }
    start();
}

RadicaleServer::~RadicaleServer() = default;

QStringList RadicaleServer::command(int port) {
    writeFile(dir_.filePath(QStringLiteral("config")),
              QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                             "[auth]\ntype = htpasswd\nhtpasswd_filename = %2\n"
                             "htpasswd_encryption = plain\ndelay = 0\n"
                             "[storage]\nfilesystem_folder = %3\n"
                             "[rights]\n%4"
                             "[logging]\nlevel = warning\n")
                  .arg(port)
                  .arg(dir_.filePath(QStringLiteral("users")), storageFolder(), rights_)
                  .toUtf8());
    return {QStringLiteral("radicale"), QStringLiteral("--config"),
            dir_.filePath(QStringLiteral("config"))};
}

QUrl RadicaleServer::calendarUrl(const QString& name) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2/%3/").arg(port()).arg(user(), name));
}

XandikosServer::XandikosServer(const QString& user, const QString& password)
    : DavServer(user, password) {
    start();
}

XandikosServer::~XandikosServer() = default;

QStringList XandikosServer::command(int port) {
    return {QStringLiteral("xandikos"),
            QStringLiteral("-d"),
            storageFolder(),
            QStringLiteral("--autocreate"),
            QStringLiteral("--current-user-principal"),
            QStringLiteral("/%1/").arg(user()),
            QStringLiteral("-l"),
            QStringLiteral("127.0.0.1"),
            QStringLiteral("-p"),
            QString::number(port)};
}

QUrl XandikosServer::calendarUrl(const QString& name) const {
    return QUrl(
        QStringLiteral("http://127.0.0.1:%1/%2/calendars/%3/").arg(port()).arg(user(), name));
}

QString XandikosServer::collectionFolder(const QString& name) const {
    return storageFolder() + QStringLiteral("/%1/calendars/%2").arg(user(), name);
}

DavicalServer::DavicalServer(const QString& user, const QString& password)
    : DavServer(user, password) {
    // Run as root, PostgreSQL runs as an account of its own, which must reach its folder.
    QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ExeOther);
    start();
}

DavicalServer::~DavicalServer() = default;

QStringList DavicalServer::command(int port) {
    return {QStringLiteral("python3"),
            QStringLiteral(KROMO_TESTS_INTEROP_DIR "/davical_server.py"),
            QStringLiteral("--template"),
            QStringLiteral(KROMO_DAVICAL_TEMPLATE),
            QString::number(port),
            dir_.filePath(QStringLiteral("davical")),
            user(),
            password()};
}

QUrl DavicalServer::calendarUrl(const QString& name) const {
    return QUrl(
        QStringLiteral("http://127.0.0.1:%1/caldav.php/%2/%3/").arg(port()).arg(user(), name));
}

ScriptedServer::ScriptedServer(const QString& user, const QString& password)
    : DavServer(user, password) {
    start();
}

ScriptedServer::~ScriptedServer() = default;

QStringList ScriptedServer::command(int port) {
    return {QStringLiteral("python3"),
            QStringLiteral(KROMO_TESTS_INTEROP_DIR "/scripted_dav_server.py"),
            QString::number(port)};
}

QUrl ScriptedServer::calendarUrl(const QString& name) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2/%3/").arg(port()).arg(user(), name));
}

void ScriptedServer::set(const QString& command) {
    interop::dav::Client c(calendarUrl(), user(), password(), 10000);
    QUrl control = calendarUrl();
    control.setPath(QStringLiteral("/_control"));
    const auto r = c.send("POST", control, command.toUtf8());
    if (r.status != 204)
        throw std::runtime_error("control '" + command.toStdString() + "' answered " +
                                 std::to_string(r.status) + " " + r.body.toStdString());
}

int ScriptedServer::held() const {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port()));
    if (!s.waitForConnected(10000)) return -1;
    s.write(
        "POST /_control HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n"
        "Connection: close\r\n\r\nheld");
    QByteArray answer;
    while (s.waitForReadyRead(10000)) answer += s.readAll();
    answer += s.readAll();
    if (!answer.startsWith("HTTP/1.0 200") && !answer.startsWith("HTTP/1.1 200")) return -1;
    const qsizetype body = answer.indexOf("\r\n\r\n");
    bool ok = false;
    const int n = answer.mid(body + 4).trimmed().toInt(&ok);
    return body >= 0 && ok ? n : -1;
}

DefaultXandikos::DefaultXandikos() {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    // It logs every request; the test's output is for the test.
    server_.setLogFile(dir_.filePath(QStringLiteral("server.log")));
    server_.start([this](int port) {
        return QStringList{QStringLiteral("xandikos"), QStringLiteral("--defaults"),
                           QStringLiteral("-d"),       dir_.filePath(QStringLiteral("collections")),
                           QStringLiteral("-l"),       QStringLiteral("127.0.0.1"),
                           QStringLiteral("-p"),       QString::number(port)};
    });
}

QUrl DefaultXandikos::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.port()).arg(path));
}

ServerCalendar::ServerCalendar(const QString& kind) {
    if (kind == QLatin1String("Radicale")) {
        user = QStringLiteral("alice");
        password = QStringLiteral("secret");
        radicale = std::make_unique<RadicaleServer>(user, password);
        cal = radicale->makeCalendar();
    } else if (kind == QLatin1String("DAViCal")) {
        user = QStringLiteral("alice");
        password = QStringLiteral("secret");
        davical = std::make_unique<DavicalServer>(user, password);
        cal = davical->makeCalendar(QStringLiteral("calendar"));
    } else {
        xandikos = std::make_unique<DefaultXandikos>();
        cal = xandikos->calendar();
    }
}

std::unique_ptr<DavServer> makeServer(const QString& name, const QString& user,
                                      const QString& password) {
    if (name == QLatin1String("Radicale")) return std::make_unique<RadicaleServer>(user, password);
    if (name == QLatin1String("Xandikos")) return std::make_unique<XandikosServer>(user, password);
    if (name == QLatin1String("DAViCal")) return std::make_unique<DavicalServer>(user, password);
    if (name == QLatin1String("Scripted")) return std::make_unique<ScriptedServer>(user, password);
    throw std::invalid_argument("no server " + name.toStdString());
}

}  // namespace testing_support
