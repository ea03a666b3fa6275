// The settings window from the keyboard: Escape closes it, asking first when changed values
// would be lost, and Tab goes through the controls in the order they stand.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "display_settings/settings_window.h"
#include "settings/settings.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;
using testing_support::FakeWebView;

// Compared to the character with what the fake dialogs record, so any change of the window's
// wording has to be made here too.
const QString kDiscard = QStringLiteral("変更した設定は登録されていません。閉じてよろしいですか。");

class SettingsWindowKeyboardTest : public ::testing::Test {
  public:
    SettingsWindowKeyboardTest() : view(&mainWindow) {
        env.platform.webView = &view;
        const QString db = env.makeDatabase();
        env.openDatabase(db);
        env.writeIni(testing_support::completeIniLines(db));
        env.m.settings = settings::defaultSettings(QString());
        env.m.settings.databasePath = db;
    }
    ~SettingsWindowKeyboardTest() override {
        delete form;
        settle();
    }
    void open() {
        form = new SettingsWindow(env.m, env.platform, &mainWindow);
        form->show();
        mainWindow.setEnabled(false);
    }
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    Env env;
    QWidget mainWindow;
    FakeWebView view;
    QPointer<SettingsWindow> form;
};

TEST_F(SettingsWindowKeyboardTest, EscapeClosesAskingFirstWhenChangesWouldBeLost) {
    struct Case {
        const char* name;
        bool change;
        // Answers the fake gives to the questions, in order. The untouched case queues none,
        // because no question may come.
        std::deque<bool> answers;
        bool closes;
    };
    const Case cases[] = {
        {"untouched", false, {}, true},
        {"period changed, No", true, {false}, false},
        {"period changed, Yes", true, {true}, true},
    };
    // Taken once before the rounds: Escape may not write the file, whichever answer is given.
    const QByteArray ini = env.read(QStringLiteral("param.ini"));
    for (const Case& c : cases) {
        // The fake collects questions across rounds, so each round starts from an empty list.
        env.dialogs.questions.clear();
        env.dialogs.answers = c.answers;
        open();
        if (c.change)
            testing_support::control<QRadioButton>(form.data(), QStringLiteral("periodOptions(2)"))
                ->click();
        QTest::keyClick(form.data(), Qt::Key_Escape);
        EXPECT_EQ(env.dialogs.questions, c.change ? QStringList{kDiscard} : QStringList{})
            << c.name;
        // Checked before settle(): the main window must be usable as soon as the window closes,
        // not only once it is destroyed.
        EXPECT_EQ(mainWindow.isEnabled(), c.closes) << c.name;
        settle();
        EXPECT_EQ(form.isNull(), c.closes) << c.name;
        if (form) {
            // Kept open with the change still there.
            EXPECT_TRUE(testing_support::control<QRadioButton>(form.data(),
                                                               QStringLiteral("periodOptions(2)"))
                            ->isChecked());
            // open() overwrites the pointer without deleting, so a window that stayed open must go
            // before the next round.
            delete form;
        }
        EXPECT_EQ(env.read(QStringLiteral("param.ini")), ini) << c.name;
    }
}

TEST_F(SettingsWindowKeyboardTest, TabFollowsTheLayout) {
    open();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.data()));
    testing_support::control<QWidget>(form.data(), QStringLiteral("exportButton"))->setFocus();
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString name = QApplication::focusWidget()->objectName();
        if (name == visited.first()) break;
        visited << name;
    }
    // The top row, the screen colours down, the appointment colours down, the timer and the
    // ordering below them, the period down, 同期… and 登録 under it, then the bottom strips
    // left to right (the holidays' check box and 購読…, then the two display choices).
    const QStringList expected = {
        "exportButton",    "importButton",    "pathButton",       "colorButtons(0)",
        "colorButtons(1)", "colorButtons(2)", "colorButtons(3)",  "colorButtons(4)",
        "colorButtons(5)", "colorButtons(6)", "colorButtons(7)",  "colorButtons(8)",
        "refreshBox",      "colorSortCheck",  "periodOptions(0)", "syncButton",
        "registerButton",  "reminderBox",     "lawHolidaysCheck", "subscriptionsButton",
        "koyomiCheck",     "mondayFirstCheck"};
    EXPECT_EQ(visited, expected);
}

}  // namespace
