// The editor window on an appointment of a calendar shared for reading only: it shows the
// appointment, offers no change or deletion, says why where no control stands, and moves none
// of its controls.
#include <gtest/gtest.h>
#include <QComboBox>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <map>

#include "editor/appointment_window.h"
#include "ics_server.h"
#include "interop/caldav_sync.h"
#include "interop/subscription.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;
using testing_support::FakeWebView;
using testing_support::Row;

class AppointmentWindowReadOnlyTest : public ::testing::Test {
  public:
    void SetUp() override {
        env.clock.date = QDate(2024, 5, 15);
        env.openDatabase(env.makeDatabase());
        env.m.viewDate = ViewDate{2024, 5, 15};
        webView = std::make_unique<FakeWebView>(&webHost);
        env.platform.webView = webView.get();
    }
    void TearDown() override { delete form; }

    // A row brought in from a calendar whose "readonly" state is `readonly`; with `linked`
    // false, a row of this book that no calendar holds.
    qint64 addRow(const QString& readonly, bool linked) {
        const Row r{QStringLiteral("20240520"),
                    QStringLiteral("0900"),
                    QStringLiteral("1000"),
                    QStringLiteral("全体会議"),
                    QStringLiteral("資料\n場所: 会議室A"),
                    QStringLiteral("2")};
        const qint64 id = testing_support::addAppointment(*env.m.db, r);
        store::Database& db = *env.m.db;
        db.execute(QStringLiteral("INSERT OR REPLACE INTO 同期情報 (項目, 値) VALUES "
                                  "('readonly', ?) ;"),
                   {readonly});
        if (linked)
            db.execute(QStringLiteral("INSERT INTO 同期行 (行ID, href, 発生, 日付, 開始時間, "
                                      "終了時間, スケジュール, 備考, フラグ) VALUES "
                                      "(?, '/alice/cal/a1.ics', '', ?, ?, ?, ?, ?, ?) ;"),
                       {id, r.date, r.start, r.end, r.title, r.remarks, r.flag});
        return id;
    }
    AppointmentWindow& open(qint64 id) {
        delete form;
        mainWindow.setEnabled(false);
        form = new AppointmentWindow(env.m, env.platform,
                                     EditorRequest{QStringLiteral("Update"), QString::number(id)},
                                     &mainWindow);
        form->show();
        return *form;
    }
    template <class T>
    T* get(const char* name) {
        return testing_support::control<T>(form.data(), QString::fromLatin1(name));
    }
    // Where every named control of the window stands.
    std::map<QString, QRect> places() {
        std::map<QString, QRect> out;
        for (QWidget* w : form->findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && w->objectName() != QLatin1String("readOnlyLabel"))
                out[w->objectName()] = w->geometry();
        return out;
    }

    Env env;
    QWidget webHost;
    std::unique_ptr<FakeWebView> webView;
    QWidget mainWindow;
    QPointer<AppointmentWindow> form;
};

TEST_F(AppointmentWindowReadOnlyTest, AnAppointmentOfAReadOnlyCalendarOpensForViewingOnly) {
    const struct {
        const char* name;
        const char* readonly;
        bool linked, changeable;
    } cases[] = {
        {"of a calendar shared for reading", "1", true, false},
        {"of a calendar we may write", "0", true, true},
        {"of no calendar, while one is read-only", "1", false, true},
    };
    std::optional<std::map<QString, QRect>> first;
    for (const auto& c : cases) {
        open(addRow(QString::fromLatin1(c.readonly), c.linked));
        EXPECT_EQ(get<QLineEdit>("titleEdit")->text(), QStringLiteral("全体会議")) << c.name;
        EXPECT_EQ(get<QPushButton>("editButton")->isEnabled(), c.changeable) << c.name;
        EXPECT_EQ(get<QPushButton>("deleteButton")->isEnabled(), c.changeable) << c.name;
        EXPECT_EQ(get<QLabel>("readOnlyLabel")->isVisible(), !c.changeable) << c.name;
        if (!c.changeable) {
            QLabel* word = get<QLabel>("readOnlyLabel");
            EXPECT_EQ(word->text(), QStringLiteral("読み取り専用のカレンダーの予定です。"));
            // Inside the window, over no control, and its text fits the space it has.
            EXPECT_TRUE(form->rect().contains(word->geometry()));
            for (QWidget* w : form->findChildren<QWidget*>()) {
                if (w->parentWidget() == form && w->isVisible() && w != word) {
                    EXPECT_FALSE(w->geometry().intersects(word->geometry()))
                        << w->objectName().toStdString();
                }
            }
            EXPECT_LE(word->heightForWidth(word->width()), word->height());
        }
        // The window is the same window: no control moved for the word.
        if (!first)
            first = places();
        else
            EXPECT_EQ(places(), *first) << c.name;

        // A click on "更 新" does not open the fields for editing.
        QTest::mouseClick(get<QPushButton>("editButton"), Qt::LeftButton);
        EXPECT_EQ(get<QPushButton>("registerButton")->isVisible(), c.changeable) << c.name;
        EXPECT_EQ(get<QLineEdit>("titleEdit")->isReadOnly(), !c.changeable) << c.name;
        // Nor does typing into a field, which changes nothing.
        if (!c.changeable) {
            QTest::keyClicks(get<QLineEdit>("titleEdit"), QStringLiteral("x"));
            QTest::keyClick(get<QComboBox>("timeBoxes(0)"), Qt::Key_Down);
            EXPECT_EQ(form->windowTitle(), QStringLiteral("詳細内容確認")) << c.name;
            EXPECT_FALSE(get<QPushButton>("registerButton")->isVisible()) << c.name;
            EXPECT_EQ(get<QLineEdit>("titleEdit")->text(), QStringLiteral("全体会議")) << c.name;
            EXPECT_EQ(get<QComboBox>("timeBoxes(0)")->currentText(), QStringLiteral("09"))
                << c.name;
        }
    }
}

// An appointment of a subscribed calendar is shown for viewing only, with its own words why;
// the book's own appointment beside it stays changeable.
TEST_F(AppointmentWindowReadOnlyTest, AnAppointmentOfASubscriptionOpensForViewingOnly) {
    testing_support::IcsServer server;
    server.publish(
        QStringLiteral("team.ics"),
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//team//EN\r\nBEGIN:VEVENT\r\n"
        "UID:m1@team\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240520T090000\r\n"
        "DTEND:20240520T100000\r\nSUMMARY:チーム定例\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    interop::subscription::Options o;
    o.today = env.clock.date;
    const interop::subscription::Outcome s = interop::subscription::subscribe(
        *env.m.db, server.url(QStringLiteral("team.ics")).toString(), QStringLiteral("3"), o);
    ASSERT_TRUE(s.ok()) << s.status.message().toStdString();
    const qint64 own = addRow(QStringLiteral("0"), false);
    std::optional<qint64> subscribed;
    for (const testing_support::StoredRow& r : testing_support::storedRows(*env.m.db))
        if (r.row.title == QStringLiteral("チーム定例")) subscribed = r.id;
    ASSERT_TRUE(subscribed);

    open(*subscribed);
    EXPECT_EQ(get<QLineEdit>("titleEdit")->text(), QStringLiteral("チーム定例"));
    EXPECT_TRUE(get<QRadioButton>("colorOptions(2)")->isChecked());
    EXPECT_FALSE(get<QPushButton>("deleteButton")->isEnabled());
    EXPECT_FALSE(get<QPushButton>("editButton")->isEnabled());
    EXPECT_TRUE(get<QLabel>("readOnlyLabel")->isVisible());
    EXPECT_EQ(get<QLabel>("readOnlyLabel")->text(),
              QStringLiteral("購読しているカレンダーの予定です。"));

    open(own);
    EXPECT_TRUE(get<QPushButton>("deleteButton")->isEnabled());
    EXPECT_TRUE(get<QPushButton>("editButton")->isEnabled());
    EXPECT_FALSE(get<QLabel>("readOnlyLabel")->isVisible());
}

}  // namespace
