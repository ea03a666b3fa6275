// The editor from the keyboard and where it leaves the page: Escape and 閉じる ask before typed
// entries are lost, Return registers from a one-line field, Tab leaves the remarks, and a
// registration keeps the period the user was looking at.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <deque>
#include <functional>

#include "editor/appointment_window.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;
using testing_support::FakeWebView;
using testing_support::Row;

const QString kDiscard = QStringLiteral("入力した内容は登録されていません。閉じてよろしいですか。");

class AppointmentWindowKeyboardTest : public ::testing::Test {
  public:
    void SetUp() override {
        env.clock.date = QDate(2024, 5, 15);
        env.openDatabase(env.makeDatabase());
        testing_support::addPlainCalendar(*env.m.db, QStringLiteral("20240501"),
                                          QStringLiteral("20240630"));
        env.m.viewDate = ViewDate{2024, 5, 15};
        webView = std::make_unique<FakeWebView>(&webHost);
        env.platform.webView = webView.get();
    }
    void TearDown() override { delete form; }

    AppointmentWindow& open(const QString& mode, const QString& key) {
        delete form;
        mainWindow.setEnabled(false);
        form = new AppointmentWindow(env.m, env.platform, EditorRequest{mode, key}, &mainWindow);
        form->show();
        return *form;
    }
    template <class T>
    T* get(const QString& name) {
        return testing_support::control<T>(form.data(), name);
    }
    void choose(const QString& name, const QString& text) {
        QComboBox* c = get<QComboBox>(name);
        c->setCurrentIndex(c->findText(text));
    }
    // Times and a typed title: entries that registering would accept.
    void enterAppointment() {
        choose(QStringLiteral("timeBoxes(0)"), QStringLiteral("09"));
        choose(QStringLiteral("timeBoxes(1)"), QStringLiteral("00"));
        choose(QStringLiteral("timeBoxes(2)"), QStringLiteral("10"));
        choose(QStringLiteral("timeBoxes(3)"), QStringLiteral("00"));
        get<QLineEdit>(QStringLiteral("titleEdit"))->insert(QStringLiteral("歯医者"));
    }
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    std::vector<Row> rows() { return testing_support::rows(*env.m.db); }

    Env env;
    QWidget webHost;
    std::unique_ptr<FakeWebView> webView;
    QWidget mainWindow;
    QPointer<AppointmentWindow> form;
};

TEST_F(AppointmentWindowKeyboardTest, EscapeAndCloseAskOnlyWhenTypedEntriesWouldBeLost) {
    const qint64 id =
        testing_support::addAppointment(*env.m.db, {"20240603", "0900", "1000", "t", " ", "1"});
    struct Case {
        const char* name;
        QString mode, key;
        std::function<void(AppointmentWindowKeyboardTest&)> enter;
        std::function<void(AppointmentWindowKeyboardTest&)> leave;
        std::deque<bool> answers;
        bool asked, closes;
    };
    const auto escape = [](AppointmentWindowKeyboardTest& t) {
        QTest::keyClick(t.form.data(), Qt::Key_Escape);
    };
    const auto escapeInList = [](AppointmentWindowKeyboardTest& t) {
        QTest::keyClick(t.get<QComboBox>(QStringLiteral("dateBoxes(0)")), Qt::Key_Escape);
    };
    const auto closeButton = [](AppointmentWindowKeyboardTest& t) {
        QTest::mouseClick(t.get<QPushButton>(QStringLiteral("closeButton")), Qt::LeftButton);
    };
    const auto nothing = [](AppointmentWindowKeyboardTest&) {};
    const auto typeTitle = [](AppointmentWindowKeyboardTest& t) {
        QTest::keyClicks(t.get<QLineEdit>(QStringLiteral("titleEdit")), QStringLiteral("abc"));
    };
    const auto typeRemarks = [](AppointmentWindowKeyboardTest& t) {
        QTest::keyClicks(t.get<QTextEdit>(QStringLiteral("remarksEdit")), QStringLiteral("x"));
    };
    const auto changeTime = [](AppointmentWindowKeyboardTest& t) {
        t.choose(QStringLiteral("timeBoxes(0)"), QStringLiteral("11"));
    };
    const QString day = QStringLiteral("20240603");
    const QString update = QStringLiteral("Update");
    const QString insert = QStringLiteral("Insert");
    const Case cases[] = {
        {"untouched, Escape", insert, day, nothing, escape, {}, false, true},
        {"untouched, 閉じる", insert, day, nothing, closeButton, {}, false, true},
        {"viewing, Escape in a list",
         update,
         QString::number(id),
         nothing,
         escapeInList,
         {},
         false,
         true},
        {"title typed, Escape, No", insert, day, typeTitle, escape, {false}, true, false},
        {"title typed, Escape, Yes", insert, day, typeTitle, escape, {true}, true, true},
        {"remarks typed, 閉じる, No", insert, day, typeRemarks, closeButton, {false}, true, false},
        {"time changed, Escape, No", insert, day, changeTime, escape, {false}, true, false},
    };
    for (const Case& c : cases) {
        env.dialogs.questions.clear();
        env.dialogs.answers = c.answers;
        open(c.mode, c.key);
        c.enter(*this);
        c.leave(*this);
        EXPECT_EQ(env.dialogs.questions, c.asked ? QStringList{kDiscard} : QStringList{}) << c.name;
        EXPECT_EQ(form->isVisible(), !c.closes) << c.name;
        EXPECT_EQ(mainWindow.isEnabled(), c.closes) << c.name;
        settle();
        EXPECT_EQ(form.isNull(), c.closes) << c.name;
    }
    // A window kept open still holds what was typed, and nothing was written.
    EXPECT_EQ(rows(), (std::vector<Row>{{"20240603", "0900", "1000", "t", " ", "1"}}));
}

TEST_F(AppointmentWindowKeyboardTest, ReturnInAOneLineFieldRegistersOnce) {
    struct Case {
        const char* name;
        std::function<QWidget*(AppointmentWindowKeyboardTest&)> field;
        bool registers;
    };
    const Case cases[] = {
        {"title box",
         [](AppointmentWindowKeyboardTest& t) {
             return t.get<QWidget>(QStringLiteral("titleEdit"));
         },
         true},
        {"end-minute list",
         [](AppointmentWindowKeyboardTest& t) {
             return t.get<QWidget>(QStringLiteral("timeBoxes(3)"));
         },
         true},
        {"閉じる button",
         [](AppointmentWindowKeyboardTest& t) {
             return t.get<QWidget>(QStringLiteral("closeButton"));
         },
         false},
    };
    for (const Case& c : cases) {
        env.m.db->execute(QStringLiteral("DELETE FROM スケジュール"));
        open(QStringLiteral("Insert"), QStringLiteral("20240517"));
        enterAppointment();
        QWidget* field = c.field(*this);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(env.dialogs.messages.isEmpty()) << c.name;
        const std::vector<Row> expected =
            c.registers ? std::vector<Row>{{"20240517", "0900", "1000", "歯医者", " ", "4"}}
                        : std::vector<Row>{};
        EXPECT_EQ(rows(), expected) << c.name;
        settle();
        EXPECT_EQ(form.isNull(), c.registers) << c.name;
    }

    // Entries that cannot be registered: the refusal, and the window stays.
    open(QStringLiteral("Insert"), QStringLiteral("20240517"));
    QTest::keyClicks(get<QLineEdit>(QStringLiteral("titleEdit")), QStringLiteral("x"));
    QTest::keyClick(get<QLineEdit>(QStringLiteral("titleEdit")), Qt::Key_Return);
    // A refusal, so the box carries the warning icon.
    EXPECT_EQ(env.dialogs.warnings,
              QStringList{QStringLiteral("時間が正しく設定されていません。設定してください。")});
    settle();
    EXPECT_FALSE(form.isNull());
}

TEST_F(AppointmentWindowKeyboardTest, TabLeavesTheRemarksAndCtrlTabTypesATab) {
    open(QStringLiteral("Insert"), QStringLiteral("20240517"));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.data()));
    auto* remarks = get<QTextEdit>(QStringLiteral("remarksEdit"));
    remarks->setFocus();
    QTest::keyClicks(remarks, QStringLiteral("a"));
    QTest::keyClick(remarks, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClicks(remarks, QStringLiteral("b"));
    EXPECT_EQ(remarks->toPlainText(), QStringLiteral("a\tb"));
    QTest::keyClick(remarks, Qt::Key_Tab);
    EXPECT_EQ(remarks->toPlainText(), QStringLiteral("a\tb"));
    EXPECT_NE(QApplication::focusWidget(), remarks);
}

TEST_F(AppointmentWindowKeyboardTest, RegistrationKeepsThePeriodShownWhenItHoldsTheDay) {
    struct Case {
        const char* name;
        ViewDate shown;
        QString disp, day;
        ViewDate after;
    };
    const Case cases[] = {
        {"inside the week", {2024, 5, 15}, "0", "20240517", {2024, 5, 15}},
        {"first day", {2024, 5, 15}, "0", "20240515", {2024, 5, 15}},
        {"last day of the week", {2024, 5, 15}, "0", "20240521", {2024, 5, 15}},
        {"the day after the week", {2024, 5, 15}, "0", "20240522", {2024, 5, 22}},
        {"before the period", {2024, 5, 15}, "0", "20240514", {2024, 5, 14}},
        {"inside 30 days", {2024, 5, 15}, "2", "20240610", {2024, 5, 15}},
        {"unnormalised shown date", {2024, 4, 45}, "0", "20240520", {2024, 4, 45}},
    };
    for (const Case& c : cases) {
        env.m.db->execute(QStringLiteral("DELETE FROM スケジュール"));
        env.m.viewDate = c.shown;
        env.m.settings.displayPeriod = c.disp;
        open(QStringLiteral("Insert"), c.day);
        enterAppointment();
        QTest::mouseClick(get<QPushButton>(QStringLiteral("registerButton")), Qt::LeftButton);
        ASSERT_EQ(rows().size(), 1u) << c.name;
        EXPECT_EQ(env.m.viewDate, c.after) << c.name;
        settle();
    }
}

TEST_F(AppointmentWindowKeyboardTest, DeletionKeepsThePeriodShownWhenItHoldsTheDay) {
    const qint64 inside =
        testing_support::addAppointment(*env.m.db, {"20240518", "0900", "1000", "in", " ", "1"});
    const qint64 outside =
        testing_support::addAppointment(*env.m.db, {"20240603", "0900", "1000", "out", " ", "1"});
    env.dialogs.answers = {true, true};
    open(QStringLiteral("Update"), QString::number(inside));
    QTest::mouseClick(get<QPushButton>(QStringLiteral("deleteButton")), Qt::LeftButton);
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 5, 15}));
    settle();
    open(QStringLiteral("Update"), QString::number(outside));
    QTest::mouseClick(get<QPushButton>(QStringLiteral("deleteButton")), Qt::LeftButton);
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 6, 3}));
    EXPECT_TRUE(rows().empty());
}

}  // namespace
