// The synchronisation settings window over a real Radicale: registering writes the three keys
// and nothing of the password, the connection check runs beside the window, says what it
// found and lists the calendars of the server (choosing one takes its address), and the
// settings window opens it from a button that overlaps none of its controls.
#include "display_settings/sync_window.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "display_settings/settings_window.h"
#include "interop/dav_client.h"
#include "radicale_server.h"
#include "settings/session.h"
#include "support/fakes.h"
#include "support/testutil.h"

using testing_support::control;
using testing_support::crlf;
using testing_support::Env;

namespace {

// No session bus: no keyring answers, as on a desktop without one.
const bool kNoKeyring = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kromo-test-bus");
    return true;
}();

const QString kPassword = QStringLiteral("Pw-4d2a8c-ひみつ");

class SyncWindowTest : public ::testing::Test {
  protected:
    Env env;
    QPointer<SyncWindow> form;

    void SetUp() override {
        ASSERT_TRUE(kNoKeyring);
        env.makeDatabase();
        // A first start: param.ini as loadSettings makes it.
        ASSERT_TRUE(settings::startSession(env.m, env.platform));
    }
    void TearDown() override {
        delete form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SyncWindow* open() {
        form = new SyncWindow(env.m, env.platform, nullptr);
        form->show();
        return form;
    }
    template <typename T>
    T* child(const char* name) const {
        return control<T>(form.data(), QLatin1String(name));
    }
    void type(const QString& url, const QString& user, const QString& password) {
        child<QLineEdit>("addressEdit")->setText(url);
        child<QLineEdit>("userEdit")->setText(user);
        child<QLineEdit>("passwordEdit")->setText(password);
    }
    // Clicks 接続を確認 and waits for its answer.
    void check() {
        child<QPushButton>("checkButton")->click();
        QElapsedTimer t;
        t.start();
        while (form->checking() && t.elapsed() < 20000) QCoreApplication::processEvents();
        ASSERT_FALSE(form->checking());
    }
    QStringList listedNames() const {
        QStringList out;
        auto* list = child<QListWidget>("calendarList");
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
};

// A calendar with a name and a colour, and a to-do list, beside Radicale's plain "cal".
void addWorkAndTasks(testing_support::RadicaleServer& server) {
    interop::dav::Client c(server.calendarUrl(), server.user(), server.password(), 10000);
    const QByteArray head =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><C:mkcalendar xmlns:D=\"DAV:\" "
        "xmlns:C=\"urn:ietf:params:xml:ns:caldav\" xmlns:A=\"http://apple.com/ns/ical/\">"
        "<D:set><D:prop>";
    const QByteArray tail = "</D:prop></D:set></C:mkcalendar>";
    ASSERT_EQ(c.send("MKCALENDAR", server.calendarUrl(QStringLiteral("work")),
                     head +
                         "<D:displayname>仕事</D:displayname>"
                         "<A:calendar-color>#FF8800FF</A:calendar-color>" +
                         tail)
                  .status,
              201);
    ASSERT_EQ(c.send("MKCALENDAR", server.calendarUrl(QStringLiteral("tasks")),
                     head +
                         "<C:supported-calendar-component-set><C:comp name=\"VTODO\"/>"
                         "</C:supported-calendar-component-set>" +
                         tail)
                  .status,
              201);
}

TEST_F(SyncWindowTest, TheServersAddressListsItsCalendarsAndChoosingOneTakesItsAddress) {
    testing_support::RadicaleServer server(QStringLiteral("alice"), kPassword);
    server.makeCalendar();
    addWorkAndTasks(server);
    const QString root = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
    open();
    type(root, QStringLiteral("alice"), kPassword);
    check();
    ASSERT_EQ(env.dialogs.messages.size(), 1);
    EXPECT_EQ(env.dialogs.messages[0],
              QStringLiteral(
                  "接続できました。カレンダーが 2 件見つかりました。一覧から選んでください。"));
    // Not the to-do list; nothing chosen for the user among two.
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("alice/cal"), QStringLiteral("仕事")}));
    auto* list = child<QListWidget>("calendarList");
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_EQ(child<QLineEdit>("addressEdit")->text(), root);
    // The server's colour beside its calendar (#RRGGBBAA read as such); none for the other.
    const QImage work = list->item(1)->icon().pixmap(list->iconSize()).toImage();
    const QPoint middle(work.width() / 2, work.height() / 2);
    EXPECT_EQ(work.pixelColor(middle), QColor(0xFF, 0x88, 0x00));
    EXPECT_EQ(list->item(0)->icon().pixmap(list->iconSize()).toImage().pixelColor(middle).alpha(),
              0);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    const QString workUrl = server.calendarUrl(QStringLiteral("work")).toString();
    EXPECT_EQ(child<QLineEdit>("addressEdit")->text(), workUrl);
    child<QPushButton>("registerButton")->click();
    EXPECT_TRUE(
        env.read(QStringLiteral("param.ini")).contains("\r\n[dav]\r\n" + workUrl.toUtf8() + "\r\n"))
        << env.read(QStringLiteral("param.ini")).toStdString();
    EXPECT_EQ(env.m.settings.syncAddress, workUrl);
}

// What is chosen after a check: the calendar typed, or the only one the server has.
TEST_F(SyncWindowTest, TheTypedOrTheOnlyCalendarIsChosen) {
    testing_support::RadicaleServer server(QStringLiteral("alice"), kPassword);
    const QString cal = server.makeCalendar().toString();
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    struct Case {
        const char* name;
        QString typed, message;
    };
    const Case cases[] = {
        {"the calendar", cal, QStringLiteral("接続できました。")},
        {"the calendar without its slash", cal.chopped(1), QStringLiteral("接続できました。")},
        {"the root", root, QStringLiteral("接続できました。カレンダー「alice/cal」を選びました。")},
        {"the principal", root + QStringLiteral("/alice/"),
         QStringLiteral("接続できました。カレンダー「alice/cal」を選びました。")},
        {"a calendar that is not there", root + QStringLiteral("/alice/none/"),
         QStringLiteral("このアドレスにはカレンダーが見つかりません。カレンダー「alice/cal」を選び"
                        "ました。")},
    };
    open();
    for (const Case& c : cases) {
        env.dialogs.messages.clear();
        child<QListWidget>("calendarList")->clear();
        type(c.typed, QStringLiteral("alice"), kPassword);
        check();
        ASSERT_EQ(env.dialogs.messages.size(), 1) << c.name;
        EXPECT_EQ(env.dialogs.messages[0], c.message) << c.name;
        EXPECT_EQ(listedNames(), QStringList{QStringLiteral("alice/cal")}) << c.name;
        EXPECT_EQ(child<QListWidget>("calendarList")->currentRow(), 0) << c.name;
        EXPECT_EQ(child<QLineEdit>("addressEdit")->text(), cal) << c.name;
    }
}

// Each colour's box offers the account's calendar, none and the calendars found; registering
// writes a colour's key only once it is bound, and an unbound colour keeps its key, emptied.
TEST_F(SyncWindowTest, EachColourIsBoundToACalendarFoundOrToNone) {
    testing_support::RadicaleServer server(QStringLiteral("alice"), kPassword);
    const QString cal = server.makeCalendar().toString();
    addWorkAndTasks(server);
    const QString work = server.calendarUrl(QStringLiteral("work")).toString();
    const QByteArray firstStart = env.read(QStringLiteral("param.ini"));
    open();
    type(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()), QStringLiteral("alice"),
         kPassword);
    check();
    auto box = [&](int color) {
        return child<QComboBox>(QStringLiteral("colorCalendarBox%1").arg(color).toLatin1());
    };
    auto offered = [&](int color) {
        QStringList out;
        for (int i = 0; i < box(color)->count(); ++i) out << box(color)->itemText(i);
        return out;
    };
    for (int color = 1; color <= 4; ++color) {
        EXPECT_EQ(offered(color),
                  (QStringList{QStringLiteral("カレンダーのアドレスのカレンダー"),
                               QStringLiteral("同期しない（このパソコンだけ）"),
                               QStringLiteral("alice/cal"), QStringLiteral("仕事")}))
            << color;
        EXPECT_EQ(box(color)->currentIndex(), 0) << color;
    }
    auto* list = child<QListWidget>("calendarList");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    box(1)->setCurrentIndex(3);
    box(4)->setCurrentIndex(1);

    const QByteArray folder = qgetenv("KROMO_SCREENSHOTS");
    if (!folder.isEmpty()) {
        const QString path = QDir(QString::fromLocal8Bit(folder)).filePath("sync-colours.png");
        EXPECT_TRUE(form->grab().save(path, "PNG")) << path.toStdString();
    }

    child<QPushButton>("registerButton")->click();
    const QStringList account = {QString(), QStringLiteral("[dav]"),     cal,
                                 QString(), QStringLiteral("[davuser]"), QStringLiteral("alice"),
                                 QString(), QStringLiteral("[davauto]"), QStringLiteral("0")};
    EXPECT_EQ(env.read(QStringLiteral("param.ini")),
              firstStart +
                  crlf(account + QStringList{QString(), QStringLiteral("[dav1]"), work, QString(),
                                             QStringLiteral("[dav4]"), QStringLiteral("none")}));
    EXPECT_EQ(env.m.settings.calendarOfColor[1], work);
    EXPECT_EQ(env.m.settings.calendarOfColor[4], QStringLiteral("none"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Opened again, before any check: the bound calendar by its address, none by its words.
    open();
    EXPECT_EQ(box(1)->currentText(), work);
    EXPECT_EQ(box(2)->currentIndex(), 0);
    EXPECT_EQ(box(4)->currentIndex(), 1);
    box(1)->setCurrentIndex(0);
    child<QPushButton>("registerButton")->click();
    EXPECT_EQ(
        env.read(QStringLiteral("param.ini")),
        firstStart +
            crlf(account + QStringList{QString(), QStringLiteral("[dav1]"), QString(), QString(),
                                       QStringLiteral("[dav4]"), QStringLiteral("none")}));
    EXPECT_EQ(env.m.settings.calendarOfColor[1], QString());
}

TEST_F(SyncWindowTest, EveryControlLiesInsideTheWindowAndOverlapsNoOther) {
    open();
    const QList<QWidget*> controls = form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(child<QListWidget>("calendarList")->isVisible());
    for (QWidget* a : controls) {
        EXPECT_TRUE(form->rect().contains(a->geometry())) << a->objectName().toStdString();
        for (QWidget* b : controls) {
            if (a == b) continue;
            EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                << a->objectName().toStdString() << " / " << b->objectName().toStdString();
        }
    }
}

TEST_F(SyncWindowTest, ShowsTheRegisteredAccountAndHidesThePassword) {
    env.m.settings.syncAddress = QStringLiteral("https://cal.example/alice/cal/");
    env.m.settings.syncUser = QStringLiteral("alice");
    env.m.settings.syncOnRefresh = QStringLiteral("1");
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("同期の設定"));
    EXPECT_EQ(child<QLineEdit>("addressEdit")->text(),
              QStringLiteral("https://cal.example/alice/cal/"));
    EXPECT_EQ(child<QLineEdit>("userEdit")->text(), QStringLiteral("alice"));
    EXPECT_EQ(child<QLineEdit>("passwordEdit")->text(), QString());
    EXPECT_EQ(child<QLineEdit>("passwordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(child<QCheckBox>("automaticCheck")->isChecked());
    EXPECT_EQ(child<QPushButton>("checkButton")->text(), QStringLiteral("接続を確認"));
    EXPECT_EQ(child<QPushButton>("registerButton")->text(), QStringLiteral("登録"));
    EXPECT_EQ(child<QPushButton>("closeButton")->text(), QStringLiteral("閉じる"));
}

TEST_F(SyncWindowTest, RegisteringAddsTheThreeKeysOnceAndKeepsNoPassword) {
    const QByteArray firstStart = env.read(QStringLiteral("param.ini"));
    open();
    type(QStringLiteral(" http://127.0.0.1:5232/alice/cal "), QStringLiteral("alice"), kPassword);
    child<QCheckBox>("automaticCheck")->setChecked(true);
    child<QPushButton>("registerButton")->click();

    // The address gets the "/" a collection ends in; the rest of the file is as it was.
    const QByteArray added = crlf({QString(), QStringLiteral("[dav]"),
                                   QStringLiteral("http://127.0.0.1:5232/alice/cal/"), QString(),
                                   QStringLiteral("[davuser]"), QStringLiteral("alice"), QString(),
                                   QStringLiteral("[davauto]"), QStringLiteral("1")});
    EXPECT_EQ(env.read(QStringLiteral("param.ini")), firstStart + added);
    EXPECT_EQ(env.m.settings.syncAddress, QStringLiteral("http://127.0.0.1:5232/alice/cal/"));
    EXPECT_EQ(env.m.settings.syncOnRefresh, QStringLiteral("1"));
    // No keyring runs: the user is told, and the password is kept nowhere.
    ASSERT_EQ(env.dialogs.messages.size(), 1);
    EXPECT_TRUE(
        env.dialogs.messages[0].contains(QStringLiteral("同期のたびにパスワードを尋ねます")))
        << env.dialogs.messages[0].toStdString();
    EXPECT_FALSE(env.everythingWritten().contains(kPassword.toUtf8()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << "registering closes the window";

    // Registering again replaces the values in place.
    open();
    EXPECT_EQ(child<QLineEdit>("addressEdit")->text(),
              QStringLiteral("http://127.0.0.1:5232/alice/cal/"));
    type(QStringLiteral("https://dav.example/bob/home/"), QStringLiteral("bob"), QString());
    child<QCheckBox>("automaticCheck")->setChecked(false);
    child<QPushButton>("registerButton")->click();
    const QByteArray again =
        crlf({QString(), QStringLiteral("[dav]"), QStringLiteral("https://dav.example/bob/home/"),
              QString(), QStringLiteral("[davuser]"), QStringLiteral("bob"), QString(),
              QStringLiteral("[davauto]"), QStringLiteral("0")});
    EXPECT_EQ(env.read(QStringLiteral("param.ini")), firstStart + again);
    // An empty password field leaves the keyring alone and says nothing.
    EXPECT_EQ(env.dialogs.messages.size(), 1);
}

TEST_F(SyncWindowTest, AnAddressThatIsNoHttpAddressIsRefusedAndNothingIsWritten) {
    const QByteArray before = env.read(QStringLiteral("param.ini"));
    open();
    for (const char* typed : {"cal.example/alice/", "ftp://cal.example/alice/", "http://"}) {
        env.dialogs.messages.clear();
        type(QLatin1String(typed), QStringLiteral("alice"), kPassword);
        child<QPushButton>("registerButton")->click();
        EXPECT_EQ(env.dialogs.messages.size(), 1) << typed;
        child<QPushButton>("checkButton")->click();
        EXPECT_EQ(env.dialogs.messages.size(), 2) << typed;
        EXPECT_FALSE(form->checking()) << typed;
        EXPECT_FALSE(form.isNull()) << typed;
    }
    EXPECT_EQ(env.read(QStringLiteral("param.ini")), before);
}

// param.ini keeps the address: a user name written into it is taken out and becomes the
// account's, a password there is refused before anything is written or sent.
TEST_F(SyncWindowTest, TheUserPartOfAnAddressIsTakenOutAndAPasswordThereRefused) {
    const QByteArray firstStart = env.read(QStringLiteral("param.ini"));
    const struct {
        const char* name;
        const char* url;
        const char* user;
        const char* storedUser;
    } taken[] = {
        {"the user only in the address", "https://alice@dav.example/cal", "", "alice"},
        {"the same user in both", "https://alice@dav.example/cal/", "alice", "alice"},
        {"a user name holding @", "https://alice%40example.org@dav.example/cal/", "",
         "alice@example.org"},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(c.name);
        open();
        type(QString::fromUtf8(c.url), QString::fromUtf8(c.user), QString());
        child<QPushButton>("registerButton")->click();
        EXPECT_EQ(env.dialogs.messages, QStringList{});
        EXPECT_EQ(env.read(QStringLiteral("param.ini")),
                  firstStart + crlf({QString(), QStringLiteral("[dav]"),
                                     QStringLiteral("https://dav.example/cal/"), QString(),
                                     QStringLiteral("[davuser]"), QString::fromUtf8(c.storedUser),
                                     QString(), QStringLiteral("[davauto]"), QStringLiteral("0")}));
        EXPECT_EQ(env.m.settings.syncUser, QString::fromUtf8(c.storedUser));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(settings::startSession(env.m, env.platform));
    }

    const QByteArray registered = env.read(QStringLiteral("param.ini"));
    const QString inAddress = QStringLiteral(
        "アドレスにパスワードを含めないでください（アドレスは param.ini に保存されます）。"
        "パスワードは「パスワード」の欄に入力してください。");
    const struct {
        const char* name;
        const char* url;
        const char* user;
        QString message;
    } refused[] = {
        {"a password in the address", "https://alice:s3cret-7f@dav.example/cal/", "alice",
         inAddress},
        {"a password without a user", "https://:s3cret-7f@dav.example/cal/", "alice", inAddress},
        {"another user than the field's", "https://carol@dav.example/cal/", "alice",
         QStringLiteral("アドレスのユーザー名「carol」と「ユーザー名」の欄の「alice」が違います。"
                        "どちらかに揃えてください。")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        open();
        env.dialogs.messages.clear();
        type(QString::fromUtf8(c.url), QString::fromUtf8(c.user), kPassword);
        child<QPushButton>("registerButton")->click();
        child<QPushButton>("checkButton")->click();
        EXPECT_EQ(env.dialogs.messages, (QStringList{c.message, c.message}));
        EXPECT_FALSE(form->checking());
        EXPECT_FALSE(form.isNull());
        EXPECT_EQ(env.read(QStringLiteral("param.ini")), registered);
        EXPECT_FALSE(env.everythingWritten().contains("s3cret-7f"));
        delete form.data();
    }
}

TEST_F(SyncWindowTest, CheckingTheConnectionRunsBesideTheWindowAndSaysWhatItFound) {
    testing_support::RadicaleServer server(QStringLiteral("alice"), kPassword);
    const QUrl cal = server.makeCalendar();
    struct Case {
        const char* name;
        QString url, password, expected;
    };
    const Case cases[] = {
        {"right password", cal.toString(), kPassword, QStringLiteral("接続できました。")},
        {"wrong password", cal.toString(), QStringLiteral("wrong"),
         QStringLiteral("ユーザー名またはパスワードが正しくありません")},
        {"no such calendar", server.calendarUrl(QStringLiteral("none")).toString(), kPassword,
         QStringLiteral("カレンダーが見つかりません")},
    };
    open();
    for (const Case& c : cases) {
        env.dialogs.messages.clear();
        type(c.url, QStringLiteral("alice"), c.password);
        child<QPushButton>("checkButton")->click();
        // Back from the click before the answer: the window says that it checks.
        EXPECT_TRUE(form->checking()) << c.name;
        EXPECT_FALSE(child<QPushButton>("checkButton")->isEnabled()) << c.name;
        EXPECT_EQ(child<QLabel>("checkingLabel")->text(), QStringLiteral("確認しています…"))
            << c.name;
        QElapsedTimer t;
        t.start();
        while (form->checking() && t.elapsed() < 20000) QCoreApplication::processEvents();
        ASSERT_FALSE(form->checking()) << c.name;
        ASSERT_EQ(env.dialogs.messages.size(), 1) << c.name;
        EXPECT_TRUE(env.dialogs.messages[0].contains(c.expected))
            << c.name << ": " << env.dialogs.messages[0].toStdString();
        EXPECT_TRUE(child<QPushButton>("checkButton")->isEnabled()) << c.name;
        EXPECT_EQ(child<QLabel>("checkingLabel")->text(), QString()) << c.name;
    }
}

TEST_F(SyncWindowTest, ClosingWhileCheckingWaitsForTheCheck) {
    // A port that nobody answers quickly enough is not needed: a closed window must simply
    // not be reached by an answer that comes after it.
    testing_support::RadicaleServer server(QStringLiteral("alice"), kPassword);
    const QUrl cal = server.makeCalendar();
    open();
    type(cal.toString(), QStringLiteral("alice"), kPassword);
    child<QPushButton>("checkButton")->click();
    ASSERT_TRUE(form->checking());
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
}

TEST(SettingsWindowSyncButtonTest, OpensTheSyncWindowFromFreeSpace) {
    Env env;
    env.makeDatabase();
    ASSERT_TRUE(settings::startSession(env.m, env.platform));
    QWidget mainWindow;
    auto* settingsWindow = new SettingsWindow(env.m, env.platform, &mainWindow);
    settingsWindow->show();
    auto* button = control<QPushButton>(settingsWindow, QStringLiteral("syncButton"));
    EXPECT_EQ(button->text(), QStringLiteral("同期…"));
    // It lies inside the window and overlaps no other visible control.
    EXPECT_TRUE(settingsWindow->rect().contains(button->geometry()));
    for (QWidget* w : settingsWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == button || !w->isVisible()) continue;
        EXPECT_FALSE(w->geometry().intersects(button->geometry())) << w->objectName().toStdString();
    }
    button->click();
    auto* sync = settingsWindow->findChild<SyncWindow*>();
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->isVisible());
    EXPECT_TRUE(sync->isWindow());
    delete settingsWindow;
}

}  // namespace
