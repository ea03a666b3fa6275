// A server process of the tests on 127.0.0.1, started at a port that it alone listens on.
//
// Tests run in parallel, and each picks a port for its servers. A port that was free when it was
// picked can be taken before the server binds it; the server then fails to start while the
// other test's server answers there, and the test talks to a stranger. So a start counts only
// when the listening socket at the port belongs to the process started, and a start that lost
// the port goes again at another.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace testing_support {

class LocalServer {
  public:
    // The program and its arguments for a port. Called before each attempt, so it may also write
    // what the server reads at start (a configuration naming the port).
    using Command = std::function<QStringList(int port)>;

    LocalServer() = default;
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Where the server's standard output and error go: a file (appended to), or, when empty,
    // the test's own output.
    void setLogFile(const QString& path) { logFile_ = path; }

    // Starts `command` at a free port, in a process group of its own, and waits (at most 20 s)
    // until a process of that group listens there;
    // throws when it cannot. After stop(), starts it again at the same port.
    void start(const Command& command);
    // Terminates the server's process group (killed if its first process does not end within
    // 10 s).
    void stop();

    int port() const { return port_; }
    bool running() const { return process_.state() != QProcess::NotRunning; }

  private:
    enum class Outcome { Listening, Ended, TimedOut };
    Outcome launch(const QStringList& cmd);

    Command command_;
    QString logFile_;
    int port_ = 0;
    QProcess process_;
};

// True when the process `pid` holds the socket listening at `port` on this machine (IPv4).
bool listensAt(qint64 pid, int port);
// The same for any process of the process group that `leader` leads.
bool groupListensAt(qint64 leader, int port);

}  // namespace testing_support
