// The password in a real keyring: a private session bus with GNOME Keyring's Secret Service,
// started and stopped by the test. Registering in 「同期の設定」 stores the password there and
// in no file; 「同期」 then takes it from there without asking, and so do 「接続を確認」 and
// kromo --calendars on another address of the registered account's server.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include "display_settings/sync_window.h"
#include "platform/keyring.h"
#include "radicale_server.h"
#include "settings/sync_settings.h"
#include "shell/main_window.h"
#include "support/fakes.h"
#include "support/testutil.h"

using testing_support::control;
using testing_support::Env;

namespace {

const QString kPassword = QStringLiteral("Pw-keyring-5e1f-ひみつ");

// A session bus of its own with an unlocked keyring on it; this process talks to that bus only.
class PrivateKeyring {
  public:
    PrivateKeyring() {
        const QString bus = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        e.insert(QStringLiteral("HOME"), dir_.path());
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        e.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--address=") + bus});
        // A keyring started before the bus listens never joins it.
        if (!testing_support::waitForBus(bus, {}, 30000)) return;
        keyring_.setProcessEnvironment(e);
        keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                        QStringLiteral("--components=secrets")});
        // The keyring's password on its standard input; nothing runs an event loop here that
        // would hand it over later.
        keyring_.waitForStarted(10000);
        keyring_.write("keyring-test-password");
        keyring_.waitForBytesWritten(10000);
        keyring_.closeWriteChannel();
        // This process must not touch the bus before the service is on it: Qt keeps the first
        // session bus connection it makes, failed or not.
        const bool onBus =
            testing_support::waitForBus(bus, QStringLiteral("org.freedesktop.secrets"), 30000);
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.toUtf8());
        ready_ =
            onBus && platform::writePassword(QStringLiteral("probe"), QStringLiteral("x")).isOk();
    }
    ~PrivateKeyring() {
        for (QProcess* p : {&keyring_, &daemon_}) {
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(3000);
        }
    }
    bool ready() const { return ready_; }
    // What the two daemons said, for a failure message.
    std::string said() {
        return (daemon_.readAllStandardError() + keyring_.readAllStandardError() +
                keyring_.readAllStandardOutput())
            .toStdString();
    }

  private:
    QTemporaryDir dir_;
    QProcess daemon_, keyring_;
    bool ready_ = false;
};

// One keyring for every test of the process: Qt keeps the first session bus connection it
// makes, so the bus of a second keyring would never be reached.
PrivateKeyring& sharedKeyring() {
    static PrivateKeyring keyring;
    return keyring;
}

TEST(SyncKeyringTest, TheRegisteredPasswordIsKeptInTheKeyringAndUsedFromThere) {
    PrivateKeyring& keyring = sharedKeyring();
    ASSERT_TRUE(keyring.ready()) << "no Secret Service came up on the private bus: "
                                 << keyring.said();
    testing_support::RadicaleServer server(QStringLiteral("alice"), kPassword);
    const QUrl cal = server.makeCalendar();
    Env env;
    env.makeDatabase();
    ASSERT_TRUE(settings::startSession(env.m, env.platform));

    auto* form = new SyncWindow(env.m, env.platform, nullptr);
    form->show();
    control<QLineEdit>(form, QStringLiteral("addressEdit"))->setText(cal.toString());
    control<QLineEdit>(form, QStringLiteral("userEdit"))->setText(QStringLiteral("alice"));
    control<QLineEdit>(form, QStringLiteral("passwordEdit"))->setText(kPassword);
    control<QPushButton>(form, QStringLiteral("registerButton"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join('|').toStdString();
    const settings::SyncSettings s{cal.toString(), QStringLiteral("alice"), false};
    EXPECT_EQ(platform::readPassword(settings::keyringKey(s)).optional(),
              std::optional<QString>(kPassword));

    // The main window's run takes it from the keyring: nothing is asked.
    testing_support::addAppointment(*env.m.db, {"20240109", "0900", "1000", "会議", " ", "1"});
    env.m = Session();
    {
        MainWindow main(env.m, env.platform);
        main.load();
        main.show();
        auto* button = control<QPushButton>(&main, QStringLiteral("syncButton"));
        button->click();
        QElapsedTimer t;
        t.start();
        while (!button->isEnabled() && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(env.dialogs.passwordPrompts.isEmpty());
        ASSERT_EQ(env.dialogs.messages.size(), 1);
        EXPECT_TRUE(env.dialogs.messages[0].contains(QStringLiteral("送信 1 件")))
            << env.dialogs.messages[0].toStdString();
    }

    // In no file of the program folder, the database included.
    const QByteArray all = env.everythingWritten();
    EXPECT_FALSE(all.isEmpty());
    EXPECT_FALSE(all.contains(kPassword.toUtf8()));
}

// Listing the calendars from the server's root needs no password typed again: the registered
// account's serves for its own user on its own server, and for no other user.
TEST(SyncKeyringTest, TheServersRootIsAskedWithTheRegisteredAccountsPassword) {
    PrivateKeyring& keyring = sharedKeyring();
    ASSERT_TRUE(keyring.ready()) << "no Secret Service came up on the private bus: "
                                 << keyring.said();
    testing_support::RadicaleServer server(QStringLiteral("alice"), kPassword);
    const QUrl cal = server.makeCalendar();
    const QString root = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
    Env env;
    env.makeDatabase();
    ASSERT_TRUE(settings::startSession(env.m, env.platform));
    const settings::SyncSettings registered{cal.toString(), QStringLiteral("alice"), false};
    ASSERT_TRUE(settings::writeSyncSettings(env.folder(), registered).isOk());
    env.m.settings.syncAddress = registered.url;
    env.m.settings.syncUser = registered.user;
    ASSERT_TRUE(platform::writePassword(settings::keyringKey(registered), kPassword).isOk());

    auto* form = new SyncWindow(env.m, env.platform, nullptr);
    form->show();
    struct Case {
        const char* name;
        QString user, message, address;  // the message, and the address field after it
    };
    const Case cases[] = {
        {"the registered user", QStringLiteral("alice"),
         QStringLiteral("接続できました。カレンダー「alice/cal」を選びました。"), cal.toString()},
        {"another user", QStringLiteral("bob"), QStringLiteral("パスワードを入力してください。"),
         root},
    };
    for (const Case& c : cases) {
        env.dialogs.messages.clear();
        control<QLineEdit>(form, QStringLiteral("addressEdit"))->setText(root);
        control<QLineEdit>(form, QStringLiteral("userEdit"))->setText(c.user);
        control<QPushButton>(form, QStringLiteral("checkButton"))->click();
        QElapsedTimer t;
        t.start();
        while (form->checking() && t.elapsed() < 20000) QCoreApplication::processEvents();
        ASSERT_EQ(env.dialogs.messages, QStringList{c.message}) << c.name;
        EXPECT_EQ(control<QLineEdit>(form, QStringLiteral("addressEdit"))->text(), c.address)
            << c.name;
    }
    delete form;

    // The command line likewise.
    for (const char* f : {"kromo", "p.gif"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(KROMO_PROGRAM_DIR) + '/' + f,
                                env.file(QString::fromLatin1(f))));
    QProcess p;
    p.start(env.file(QStringLiteral("kromo")),
            {QStringLiteral("--calendars"), QStringLiteral("--url"), root, QStringLiteral("--user"),
             QStringLiteral("alice")});
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.readAllStandardOutput(), cal.toString().toUtf8() + "\talice/cal\n");
}

}  // namespace
