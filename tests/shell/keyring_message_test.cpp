// A keyring that cannot keep the password: GNOME Keyring's Secret Service on a private session
// bus, started without a login collection (a new home, never unlocked), as on a desktop whose
// keyring was never set up. Registering in 「同期の設定」 says in Japanese that the password is
// not kept and will be asked for each time, with none of the service's English.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "display_settings/sync_window.h"
#include "platform/keyring.h"
#include "settings/settings.h"
#include "support/fakes.h"
#include "support/testutil.h"

using testing_support::control;
using testing_support::Env;

namespace {

class KeyringWithoutLogin {
  public:
    KeyringWithoutLogin() {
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
                       {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        keyring_.waitForStarted(10000);
        keyring_.closeWriteChannel();
        // Qt keeps the first session bus connection it makes: wait for the service first.
        ready_ = testing_support::waitForBus(bus, QStringLiteral("org.freedesktop.secrets"), 30000);
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.toUtf8());
    }
    ~KeyringWithoutLogin() {
        for (QProcess* p : {&keyring_, &daemon_}) {
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(3000);
        }
    }
    bool ready() const { return ready_; }

  private:
    QTemporaryDir dir_;
    QProcess daemon_, keyring_;
    bool ready_ = false;
};

TEST(KeyringMessageTest, APasswordNoKeyringKeepsIsToldInJapanese) {
    KeyringWithoutLogin keyring;
    ASSERT_TRUE(keyring.ready()) << "no Secret Service came up on the private bus";
    Env env;
    env.makeDatabase();
    ASSERT_TRUE(settings::startSession(env.m, env.platform));

    auto* form = new SyncWindow(env.m, env.platform, nullptr);
    form->show();
    control<QLineEdit>(form, QStringLiteral("addressEdit"))
        ->setText(QStringLiteral("http://127.0.0.1:9/cal/"));
    control<QLineEdit>(form, QStringLiteral("userEdit"))->setText(QStringLiteral("alice"));
    control<QLineEdit>(form, QStringLiteral("passwordEdit"))->setText(QStringLiteral("pw-7c1e"));
    control<QPushButton>(form, QStringLiteral("registerButton"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_EQ(env.dialogs.messages.size(), 1);
    const QString shown = env.dialogs.messages[0];
    EXPECT_EQ(shown, QStringLiteral("パスワードを保管できるキーリングがありません。"
                                    "パスワードは保存しませんでした。\n"
                                    "同期のたびにパスワードを尋ねます。"));
    EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        << shown.toStdString();
    // Nor was it kept anywhere else.
    EXPECT_FALSE(env.everythingWritten().contains("pw-7c1e"));
}

}  // namespace
