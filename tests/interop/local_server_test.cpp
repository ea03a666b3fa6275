// The tests' servers start at a port only they listen on, also when another test takes the
// port they picked before they bind it.
#include "local_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {

using testing_support::listensAt;
using testing_support::LocalServer;

QStringList httpServer(int port) {
    return {QStringLiteral("python3"), QStringLiteral("-m"),        QStringLiteral("http.server"),
            QStringLiteral("--bind"),  QStringLiteral("127.0.0.1"), QString::number(port)};
}

// What answers at the port: the first line of the answer to a plain GET.
QByteArray answerAt(int port, int wait = 5000) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!s.waitForConnected(2000)) return {};
    s.write("GET / HTTP/1.0\r\n\r\n");
    s.waitForReadyRead(wait);
    return s.readLine().trimmed();
}

TEST(LocalServerTest, AStartThatLostItsPortGoesAtAnotherAndOnlyItselfAnswersThere) {
    // Another test's server takes the picked port first; ours cannot bind it and ends.
    std::unique_ptr<QTcpServer> thief;
    int stolen = 0;
    LocalServer server;
    server.start([&](int port) {
        if (!thief) {
            thief = std::make_unique<QTcpServer>();
            EXPECT_TRUE(thief->listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
            stolen = port;
        }
        return httpServer(port);
    });
    ASSERT_NE(stolen, 0);
    EXPECT_NE(server.port(), stolen);
    EXPECT_TRUE(answerAt(server.port()).startsWith("HTTP/1.0 200"));
    // The stranger at the stolen port is not taken for ours.
    EXPECT_FALSE(answerAt(stolen, 300).startsWith("HTTP/"));

    // Stopped and started again: the same port, our own process.
    const int port = server.port();
    server.stop();
    EXPECT_TRUE(answerAt(port).isEmpty());
    server.start(httpServer);
    EXPECT_EQ(server.port(), port);
    EXPECT_TRUE(answerAt(port).startsWith("HTTP/1.0 200"));
}

// A server made of processes: a shell that starts the web server and waits for it, as a script
// starting a database and a web server does.
TEST(LocalServerTest, AServerListeningInAChildOfItsProcessStartsAndStopsWithAllItsProcesses) {
    LocalServer server;
    server.start([](int port) {
        return QStringList{
            QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("python3 -m http.server --bind 127.0.0.1 %1 & wait").arg(port)};
    });
    EXPECT_TRUE(answerAt(server.port()).startsWith("HTTP/1.0 200"));
    server.stop();
    // The web server went with the shell, not left running on its own.
    EXPECT_TRUE(answerAt(server.port()).isEmpty());
}

TEST(LocalServerTest, AListeningSocketBelongsOnlyToTheProcessHoldingIt) {
    QTcpServer mine;
    ASSERT_TRUE(mine.listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(listensAt(QCoreApplication::applicationPid(), mine.serverPort()));
    EXPECT_FALSE(listensAt(1, mine.serverPort()));
    mine.close();
    EXPECT_FALSE(listensAt(QCoreApplication::applicationPid(), mine.serverPort()));
}

}  // namespace

namespace {

// A machine whose own services sit in the usual range gives the tests another one.
TEST(LocalServerTest, KromoTestPortsChoosesTheRange) {
    qputenv("KROMO_TEST_PORTS", "40150-40159");
    LocalServer server;
    server.start(httpServer);
    qunsetenv("KROMO_TEST_PORTS");
    EXPECT_GE(server.port(), 40150);
    EXPECT_LE(server.port(), 40159);
    EXPECT_FALSE(answerAt(server.port()).isEmpty());
}

}  // namespace
