// A full disk: the program folder and its database on a small filesystem that has no room
// left. Every write path shows its message, leaves the old data whole, and the program goes
// on, writing again once there is room.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include "display_settings/settings_window.h"
#include "editor/appointment_window.h"
#include "shell/main_window.h"
#include "store/calendar.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::crlf;
using testing_support::Env;
using testing_support::readAll;

// A 2 MiB tmpfs mounted over a temporary folder for the test's life.
class SmallDisk {
  public:
    // Mounting needs rights that a test run may not have. A failure is only remembered, and the
    // fixture then skips its tests.
    SmallDisk() {
        const QByteArray path = QFile::encodeName(dir_.path());
        mounted_ = ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=2m") == 0;
    }
    // This body runs before dir_ is destroyed, so the mount is gone by the time the temporary
    // folder is deleted. MNT_DETACH lets the unmount succeed even if some file on it is still
    // open.
    ~SmallDisk() {
        QFile::remove(filler());
        if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    // Takes every free block.
    void fill() {
        QFile f(filler());
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("no filler");
        const QByteArray block(4096, 'f');
        // QFile buffers what it is given, so a write alone can seem to succeed on a full disk. The
        // flush passes each block on to the filesystem, and the first one refused ends the loop.
        while (f.write(block) == block.size() && f.flush()) {
        }
    }
    void makeRoom() { QFile::remove(filler()); }

  private:
    // The leading dot makes it a hidden file, which entryList leaves out unless asked, so the
    // folder listings in the tests need not mention it.
    QString filler() const { return dir_.path() + QStringLiteral("/.filler"); }
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// A closed window can remain among the top-level widgets until it is deleted, so only a visible
// one counts. Gives null when there is none.
template <typename W>
W* openWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<W*>(w); f && f->isVisible()) return f;
    return nullptr;
}

void settle() {
    QCoreApplication::processEvents();
    // processEvents() may leave deferred deletions waiting, so they are sent explicitly; otherwise
    // a closed window could live on into the next step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A null window and a missing control both throw with the control's name, so the result of
// openWindow() can be passed in unchecked and the test fails with a reason instead of crashing.
template <typename T>
T* child(QWidget* w, const char* name) {
    T* c = w ? w->findChild<T*>(QLatin1String(name)) : nullptr;
    if (!c) throw std::runtime_error(std::string("no control ") + name);
    return c;
}

void choose(QWidget* w, const char* name, const char* text) {
    QComboBox* c = child<QComboBox>(w, name);
    // findText gives -1 for a text that is not in the list, and that would clear the selection, so
    // the text must match an item exactly.
    c->setCurrentIndex(c->findText(QLatin1String(text)));
}

class DiskFullTest : public ::testing::Test {
  protected:
    // Declared first and so destroyed last: the mount has to outlive the session and the window,
    // which keep their files on it.
    SmallDisk disk;
    Env env;
    std::unique_ptr<MainWindow> form;
    QString folder, db, ini, page;

    void SetUp() override {
        if (!disk.mounted())
            GTEST_SKIP() << "no tmpfs here; the seams of each folder's tests "
                            "cover these paths";
        folder = disk.path();
        env.platform.programFolder = folder;
        // The months a start builds depend on today's date, so the clock is fixed for the counts
        // in the tests to hold.
        env.clock.date = QDate(2024, 1, 7);
        db = folder + QStringLiteral("/data.mdb");
        ini = folder + QStringLiteral("/param.ini");
        page = folder + QStringLiteral("/index.html");
        // The database and param.ini are made while the disk still has room; the tests fill it
        // afterwards.
        store::createEmptyDatabase(db, store::password());
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(crlf({"[path]", db,    "",      "[x]", "300", "",       "[y]", "150",
                      "",       "[h]", "7140",  "",    "[w]", "9735",   "",    "[disp]",
                      "0",      "",    "[tim]", "0",   "",    "[sort]", "0"}));
    }
    // Runs after a skipped SetUp too, when form is still empty. The window goes first, then what
    // it left for deletion, then the connection, so that the database is closed before the disk is
    // unmounted.
    void TearDown() override {
        form.reset();
        settle();
        env.m.db.reset();
    }
    void start() {
        form = std::make_unique<MainWindow>(env.m, env.platform);
        form->load();
        form->show();
        settle();
    }
    // Writes through the session's own connection and not through the editor. The returned ID is
    // what a link to the appointment needs.
    qint64 addRow(const char* date, const char* title) {
        env.m.db->execute(
            QStringLiteral("INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,"
                           "備考,フラグ) VALUES (?,'0900','1000',?,'','1') ;"),
            {QLatin1String(date), QString::fromUtf8(title)});
        return env.m.db->lastInsertId();
    }
    QStringList appointments() {
        QStringList out;
        for (const store::Row& row : env.m.db->openRecordset(QStringLiteral(
                 "SELECT 日付 || ' ' || スケジュール FROM スケジュール ORDER BY ID ;")))
            out << row.text(0);
        return out;
    }
    // Stands in for the user's click on a link in the page: the page's own address with a query
    // such as DATE=20240109 for a new entry or ID=… for an existing one.
    void follow(const QString& query) {
        QUrl url = QUrl::fromLocalFile(page);
        url.setQuery(query);
        env.fakeWebView()->click(url.toString());
        settle();
    }
    // Empties the list as it reads it, so each step is held to its own messages only.
    QStringList takeMessages() {
        const QStringList m = env.dialogs.messages;
        env.dialogs.messages.clear();
        return m;
    }
};

TEST_F(DiskFullTest, EveryWritePathShowsItsMessageAndKeepsTheOldData) {
    start();
    const qint64 id = addRow("20240108", "歯医者");
    ASSERT_EQ(takeMessages(), QStringList());
    const QByteArray oldPage = readAll(page);
    const QByteArray oldIni = readAll(ini);
    // Makes sure that there is a real page to protect; two empty reads would compare equal later
    // and prove nothing.
    ASSERT_TRUE(oldPage.startsWith("<BODY"));
    disk.fill();

    const struct {
        const char* name;
        std::function<void()> act;
        QString message;
    } paths[] = {
        {"a new page (next day)", [&] { form->forwardDayButton->click(); },
         QStringLiteral("予定表のページ（index.html）を書き込めませんでした。")},
        {"a registration",
         [&] {
             follow(QStringLiteral("DATE=20240109"));
             AppointmentWindow* f3 = openWindow<AppointmentWindow>();
             choose(f3, "timeBoxes(0)", "13");
             choose(f3, "timeBoxes(1)", "00");
             choose(f3, "timeBoxes(2)", "14");
             choose(f3, "timeBoxes(3)", "00");
             child<QLineEdit>(f3, "titleEdit")->setText(QStringLiteral("昼"));
             child<QPushButton>(f3, "registerButton")->click();
             settle();
             EXPECT_EQ(openWindow<AppointmentWindow>(), f3) << "the editor stays open";
             env.dialogs.answers = {true};  // the typed entries may go
             f3->close();
             settle();
         },
         QStringLiteral("予定を保存できませんでした。")},
        {"an update",
         [&] {
             follow(QStringLiteral("ID=%1").arg(id));
             AppointmentWindow* f3 = openWindow<AppointmentWindow>();
             child<QPushButton>(f3, "editButton")->click();
             child<QLineEdit>(f3, "titleEdit")->setText(QStringLiteral("眼科"));
             child<QPushButton>(f3, "registerButton")->click();
             settle();
             EXPECT_EQ(openWindow<AppointmentWindow>(), f3) << "the editor stays open";
             env.dialogs.answers = {true};  // the typed entries may go
             f3->close();
             settle();
         },
         QStringLiteral("予定を保存できませんでした。")},
        {"a deletion",
         [&] {
             follow(QStringLiteral("ID=%1").arg(id));
             AppointmentWindow* f3 = openWindow<AppointmentWindow>();
             // The answer has to be ready before the click, because the question is asked while
             // the click is being handled.
             env.dialogs.answers = {true};
             child<QPushButton>(f3, "deleteButton")->click();
             settle();
             // Whether the editor stays open after a failed deletion is left open here; it is
             // closed if so, to give the next path a clear start.
             if (AppointmentWindow* still = openWindow<AppointmentWindow>()) still->close();
             settle();
         },
         QStringLiteral("予定を削除できませんでした。")},
        {"the settings window",
         [&] {
             form->settingsButton->click();
             settle();
             SettingsWindow* f2 = openWindow<SettingsWindow>();
             child<QPushButton>(f2, "registerButton")->click();
             settle();
             EXPECT_EQ(openWindow<SettingsWindow>(), f2) << "the settings window stays open";
             f2->close();
             settle();
         },
         QStringLiteral("設定を保存できませんでした。")},
    };
    // All the paths run in turn on one window and one full disk, so each also shows that the
    // failure before it left the program usable.
    for (const auto& p : paths) {
        p.act();
        EXPECT_EQ(takeMessages(), QStringList{p.message}) << p.name;
        EXPECT_EQ(readAll(page), oldPage) << p.name;
        EXPECT_EQ(readAll(ini), oldIni) << p.name;
        EXPECT_EQ(appointments(), QStringList{"20240108 歯医者"}) << p.name;
        EXPECT_TRUE(form->isEnabled()) << p.name;
        // No temporary file or journal may remain after a failed write.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{"data.mdb", "index.html", "param.ini"}))
            << p.name;
    }
    EXPECT_EQ(env.m.db->openRecordset(QStringLiteral("PRAGMA integrity_check;")).firstText(), "ok");

    // With room again, the program goes on: the page is written, and shut-down stores the
    // window's place.
    disk.makeRoom();
    form->forwardDayButton->click();
    EXPECT_EQ(takeMessages(), QStringList());
    EXPECT_NE(readAll(page), oldPage);

    disk.fill();
    // The window's place is stored as the window is destroyed, so the disk is filled again just
    // before to make that write fail.
    form.reset();
    EXPECT_EQ(takeMessages(),
              QStringList{
                  QStringLiteral("ウィンドウの位置と大きさを param.ini に保存できませんでした。")});
    EXPECT_EQ(readAll(ini), oldIni);
    // Unlike a killed program, one that sees its write fail can still remove the half-written
    // file.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/dum.ini")));
}

TEST_F(DiskFullTest, ACalendarMonthThatCannotBeWrittenIsLeftOutWhole) {
    disk.fill();
    start();
    // A refused write is told as one, not as a database that cannot be read.
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("データベースに書き込めませんでした。")});
    // Either the whole month or none of it; the next start with room builds the rest.
    const int january =
        env.m.db
            ->openRecordset(QStringLiteral("SELECT count(*) FROM 日付 WHERE 日付 LIKE '202401*' ;"))
            .firstText()
            .toInt();
    // Any number in between, say 12, would be a month broken off partway, which a later start
    // could take for a finished one.
    EXPECT_TRUE(january == 0 || january == 31) << january;
    EXPECT_EQ(env.m.db->openRecordset(QStringLiteral("PRAGMA integrity_check;")).firstText(), "ok");
    form.reset();
    env.m.db.reset();
    // Shut-down on the full disk can add messages of its own; they are dropped so that the second
    // start is judged alone.
    takeMessages();

    disk.makeRoom();
    start();
    EXPECT_EQ(takeMessages(), QStringList());
    // 2024 is a leap year, so the sum is 366 + 31. A month left out or built twice would change
    // it.
    EXPECT_EQ(
        env.m.db->openRecordset(QStringLiteral("SELECT count(*) FROM 日付 ;")).firstText().toInt(),
        397);  // January 2024 to January 2025
    EXPECT_TRUE(readAll(page).startsWith("<BODY"));
}

}  // namespace
