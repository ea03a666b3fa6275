// The search window from the keyboard: Return in the search text opens the row chosen in the
// list, Down goes on into the list, and Escape closes the window.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>

#include "search_window/search_window.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::addAppointment;
using testing_support::Env;

TEST(SearchWindowKeyboardTest, ReturnOrDownThenReturnOpensTheChosenRow) {
    Env env;
    const QString path = env.makeDatabase();
    env.openDatabase(path);
    const qint64 older =
        addAppointment(*env.m.db, {"20240110", "0900", "1000", "歯医者", " ", "1"});
    const qint64 newer =
        addAppointment(*env.m.db, {"20240320", "1400", "1430", "歯医者", " ", "2"});

    std::vector<qint64> chosen;
    QPointer<search::SearchWindow> w = new search::SearchWindow(
        path, [&](const store::Appointment& f) { chosen.push_back(f.firstId()); });
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.data()));
    w->searchEdit->setFocus();
    w->searchEdit->insert(QStringLiteral("歯医者"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->resultList->count() == 2; }, 10000));

    // Return in the text: the row the list has chosen, the latest first.
    QTest::keyClick(w->searchEdit, Qt::Key_Return);
    EXPECT_EQ(chosen, (std::vector<qint64>{newer}));

    // Down enters the list at that row; Down again and Return take the next.
    QTest::keyClick(w->searchEdit, Qt::Key_Down);
    EXPECT_TRUE(w->resultList->hasFocus());
    EXPECT_EQ(w->resultList->currentRow(), 0);
    EXPECT_EQ(w->searchEdit->text(), QStringLiteral("歯医者"));
    QTest::keyClick(w->resultList, Qt::Key_Down);
    QTest::keyClick(w->resultList, Qt::Key_Return);
    EXPECT_EQ(chosen, (std::vector<qint64>{newer, older}));

    // Nothing found: Return opens nothing.
    w->searchEdit->setFocus();
    w->searchEdit->setText(QStringLiteral("眼科"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->resultList->count() == 0; }, 10000));
    QTest::keyClick(w->searchEdit, Qt::Key_Return);
    QTest::keyClick(w->searchEdit, Qt::Key_Down);
    EXPECT_TRUE(w->searchEdit->hasFocus());
    EXPECT_EQ(chosen.size(), 2u);

    QTest::keyClick(w->searchEdit, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

}  // namespace
