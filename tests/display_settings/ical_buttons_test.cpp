// The settings window's iCalendar buttons: the dialogs they open, the file or rows they write,
// the box that says what happened, and the page rebuilt after an import.
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>

#include "display_settings/ical_buttons.h"
#include "display_settings/settings_window.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::addAppointment;
using testing_support::addPlainCalendar;
using testing_support::control;
using testing_support::Env;
using testing_support::FakeWebView;
using testing_support::Row;

struct IcalButtonsTest : ::testing::Test {
    Env env;
    QWidget mainWindow;
    FakeWebView view{&mainWindow};

    void SetUp() override {
        const QString path = env.makeDatabase();
        env.openDatabase(path);
        env.m.settings = settings::defaultSettings(env.folder());
        env.m.viewDate = {2024, 1, 1};
        env.platform.webView = &view;
        addPlainCalendar(*env.m.db, QStringLiteral("20240101"), QStringLiteral("20241231"));
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(env.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(IcalButtonsTest, ExportWritesTheChosenFileAndSaysHowMany) {
    addAppointment(*env.m.db, {"20240105", "0900", "1000", "会議", " ", "1"});
    const QString file = env.file(QStringLiteral("out.ics"));
    env.dialogs.files.push_back(file);
    display_settings::exportSchedule(env.m, env.platform, nullptr);
    EXPECT_EQ(env.dialogs.fileFilters, QStringList{"iCalendarファイル(*.ics)|*.ics"});
    EXPECT_EQ(env.dialogs.saveStarts.size(), 1);
    EXPECT_EQ(env.dialogs.messages, QStringList{"予定を 1 件書き出しました。"});
    EXPECT_TRUE(env.read(QStringLiteral("out.ics")).contains("SUMMARY:会議\r\n"));
}

TEST_F(IcalButtonsTest, ImportReadsTheFileSaysWhatHappenedAndRebuildsThePage) {
    write(QStringLiteral("in.ics"),
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART:20240110T090000\r\n"
          "DTEND:20240110T100000\r\nSUMMARY:外から\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    env.dialogs.files.push_back(env.file(QStringLiteral("in.ics")));
    display_settings::importSchedule(env.m, env.platform, nullptr);
    EXPECT_EQ(env.dialogs.fileFilters, QStringList{"iCalendarファイル(*.ics)|*.ics"});
    EXPECT_EQ(env.dialogs.messages, QStringList{"予定を 1 件読み込みました。"});
    EXPECT_EQ(testing_support::rows(*env.m.db),
              (std::vector<Row>{{"20240110", "0900", "1000", "外から", " ", "1"}}));
    EXPECT_EQ(view.navigations, QStringList{env.file(QStringLiteral("index.html"))});
}

// A month the import needs and the calendar lacks is built by the holidays the user chose:
// the law unless "[hol]" says "0".
TEST_F(IcalButtonsTest, ImportBuildsMissingMonthsByTheChosenHolidays) {
    write(QStringLiteral("december.ics"),
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:2\r\nDTSTART:20261223T090000\r\n"
          "DTEND:20261223T100000\r\nSUMMARY:年末\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const struct {
        const char* hol;
        const char* dec23;
    } cases[] = {{"", "None"}, {"1", "None"}, {"0", "Red"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hol);
        env.m.db->execute(QStringLiteral("DELETE FROM 日付 WHERE 日付 LIKE '202612*' ;"));
        env.m.db->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        env.m.settings.holidaysByLaw = QLatin1String(c.hol);
        env.dialogs.files.push_back(env.file(QStringLiteral("december.ics")));
        display_settings::importSchedule(env.m, env.platform, nullptr);
        auto rs = env.m.db->openRecordset(
            QStringLiteral("SELECT 色 FROM 日付 WHERE 日付 = '20261223' ;"));
        ASSERT_FALSE(rs.empty());
        EXPECT_EQ(rs.firstText(), QLatin1String(c.dec23));
    }
}

// A file opened from the desktop: read only after a Yes, and not while another window of the
// program is open over the main one.
TEST_F(IcalButtonsTest, AFileOpenedFromTheDesktopIsReadAfterAYes) {
    write(QStringLiteral("予定 表.ics"),
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART:20240110T090000\r\n"
          "DTEND:20240110T100000\r\nSUMMARY:外から\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const QString file = env.file(QStringLiteral("予定 表.ics"));
    const QString question = QStringLiteral("「予定 表.ics」の予定を読み込みますか。");

    mainWindow.setEnabled(false);
    display_settings::offerImport(env.m, env.platform, &mainWindow, file);
    EXPECT_EQ(env.dialogs.messages,
              QStringList{"「予定 表.ics」を読み込むには、開いているウィンドウを閉じてから、"
                          "もう一度ファイルを開いてください。"});
    EXPECT_TRUE(env.dialogs.questions.isEmpty());
    mainWindow.setEnabled(true);

    env.dialogs.messages.clear();
    env.dialogs.answers.push_back(false);
    display_settings::offerImport(env.m, env.platform, &mainWindow, file);
    EXPECT_EQ(env.dialogs.questions, QStringList{question});
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
    EXPECT_TRUE(testing_support::rows(*env.m.db).empty());
    EXPECT_TRUE(view.navigations.isEmpty());

    env.dialogs.answers.push_back(true);
    display_settings::offerImport(env.m, env.platform, &mainWindow, file);
    EXPECT_EQ(env.dialogs.questions, (QStringList{question, question}));
    EXPECT_EQ(env.dialogs.messages, QStringList{"予定を 1 件読み込みました。"});
    EXPECT_EQ(testing_support::rows(*env.m.db),
              (std::vector<Row>{{"20240110", "0900", "1000", "外から", " ", "1"}}));
    EXPECT_EQ(view.navigations, QStringList{env.file(QStringLiteral("index.html"))});
}

TEST_F(IcalButtonsTest, FailuresAndCancelsChangeNothing) {
    // A file that is no calendar: the reason, no rows, the page left as it was.
    write(QStringLiteral("page.ics"), "<html></html>");
    env.dialogs.files.push_back(env.file(QStringLiteral("page.ics")));
    display_settings::importSchedule(env.m, env.platform, nullptr);
    EXPECT_EQ(env.dialogs.messages,
              QStringList{"読み込めませんでした: iCalendar のファイルではありません"});
    EXPECT_TRUE(testing_support::rows(*env.m.db).empty());
    EXPECT_TRUE(view.navigations.isEmpty());

    // A folder that does not exist: the reason, and no file.
    env.dialogs.messages.clear();
    env.dialogs.files.push_back(env.file(QStringLiteral("no/such/out.ics")));
    display_settings::exportSchedule(env.m, env.platform, nullptr);
    ASSERT_EQ(env.dialogs.messages.size(), 1);
    EXPECT_TRUE(env.dialogs.messages[0].startsWith(QStringLiteral("書き出せませんでした: ")));

    // Cancelled dialogs: no box, nothing written.
    env.dialogs.messages.clear();
    display_settings::exportSchedule(env.m, env.platform, nullptr);
    display_settings::importSchedule(env.m, env.platform, nullptr);
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
    EXPECT_TRUE(view.navigations.isEmpty());

    // Without a database: the box says so and no dialog opens.
    env.m.db.reset();
    const int dialogsBefore = env.dialogs.fileFilters.size();
    display_settings::exportSchedule(env.m, env.platform, nullptr);
    display_settings::importSchedule(env.m, env.platform, nullptr);
    EXPECT_EQ(env.dialogs.messages, (QStringList{"データベースが開かれていません。",
                                                 "データベースが開かれていません。"}));
    EXPECT_EQ(env.dialogs.fileFilters.size(), dialogsBefore);
}

TEST_F(IcalButtonsTest, TheWindowsButtonsRunThemInFreeSpace) {
    SettingsWindow* form = new SettingsWindow(env.m, env.platform, &mainWindow);
    form->show();
    auto* exportButton = control<QPushButton>(form, QStringLiteral("exportButton"));
    auto* importButton = control<QPushButton>(form, QStringLiteral("importButton"));
    EXPECT_EQ(exportButton->text(), QStringLiteral("書き出し…"));
    EXPECT_EQ(importButton->text(), QStringLiteral("読み込み…"));
    // Inside the window, over no other control.
    for (QPushButton* b : {exportButton, importButton}) {
        EXPECT_TRUE(form->rect().contains(b->geometry())) << b->objectName().toStdString();
        for (QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w == b || !w->isVisible()) continue;
            EXPECT_FALSE(w->geometry().intersects(b->geometry()))
                << b->objectName().toStdString() << " over " << w->objectName().toStdString();
        }
    }

    addAppointment(*env.m.db, {"20240105", "0900", "1000", "会議", " ", "1"});
    env.dialogs.files.push_back(env.file(QStringLiteral("out.ics")));
    exportButton->click();
    env.dialogs.files.push_back(env.file(QStringLiteral("out.ics")));
    importButton->click();
    EXPECT_EQ(env.dialogs.messages,
              (QStringList{"予定を 1 件書き出しました。",
                           "予定を 0 件読み込みました（1 件は既にありました）。"}));
    // The window stays open for more settings.
    EXPECT_TRUE(form->isVisible());
    delete form;
}

}  // namespace
