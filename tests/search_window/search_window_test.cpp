// The search window over a real database: typing finds, the latest text wins, a chosen row
// is handed on.
#include "search_window/search_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::addAppointment;
using testing_support::Env;

class SearchWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = env.makeDatabase();
        env.openDatabase(path);
        addAppointment(*env.m.db, {"20240110", "0900", "1000", "歯医者", " ", "1"});
        dentist2 = addAppointment(*env.m.db, {"20240320", "1400", "1430", "ﾊｲｼｬ 歯医者", " ", "2"});
        addAppointment(*env.m.db, {"20240201", "1000", "1100", "ガイド研修", "ＡＢＣ社", "1"});
    }
    Env env;
    QString path;
    qint64 dentist2 = 0;
};

TEST_F(SearchWindowTest, TypingListsTheRowsFoundLatestFirst) {
    search::SearchWindow w(path, {});
    // One character at a time, as typed: each is a request, and only the answer to the whole
    // text is shown.
    for (const QChar c : QStringLiteral("歯医者")) w.searchEdit->insert(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.resultList->count() == 2; }, 10000));
    EXPECT_EQ(w.resultList->item(0)->text(),
              QStringLiteral("2024/03/20(水) 14:00～14:30  ﾊｲｼｬ 歯医者"));
    EXPECT_EQ(w.resultList->item(1)->text(), QStringLiteral("2024/01/10(水) 09:00～10:00  歯医者"));
    EXPECT_EQ(w.countLabel->text(), QStringLiteral("2件見つかりました。"));

    w.searchEdit->setText(QStringLiteral("abc"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.resultList->count() == 1; }, 10000));
    EXPECT_EQ(w.countLabel->text(), QStringLiteral("1件見つかりました。"));

    w.searchEdit->setText(QStringLiteral("眼科"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.resultList->count() == 0; }, 10000));
    EXPECT_EQ(w.countLabel->text(), QStringLiteral("見つかりませんでした。"));
}

TEST_F(SearchWindowTest, RefreshFindsRowsAddedSince) {
    search::SearchWindow w(path, {});
    w.searchEdit->setText(QStringLiteral("会議"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.countLabel->text() == QStringLiteral("見つかりませんでした。"); }, 10000));
    addAppointment(*env.m.db, {"20240401", "1000", "1100", "会議", " ", "1"});
    w.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.resultList->count() == 1; }, 10000));
}

TEST_F(SearchWindowTest, ReturnAndDoubleClickHandOnTheRow) {
    std::vector<store::Appointment> chosen;
    search::SearchWindow w(path, [&](const store::Appointment& f) { chosen.push_back(f); });
    w.show();
    w.searchEdit->setText(QStringLiteral("歯医者"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.resultList->count() == 2; }, 10000));

    w.resultList->setFocus();
    w.resultList->setCurrentRow(0);
    QTest::keyClick(w.resultList, Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1u);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect second = w.resultList->visualItemRect(w.resultList->item(1));
    // A real double-click begins with a press, which is what the view compares it with.
    QTest::mousePress(w.resultList->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseRelease(w.resultList->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(w.resultList->viewport(), Qt::LeftButton, {}, second.center());

    ASSERT_EQ(chosen.size(), 2u);
    using namespace std::chrono;
    EXPECT_EQ(chosen[0].firstId(), dentist2);
    EXPECT_EQ(chosen[0].first().date, 2024y / March / 20);
    EXPECT_EQ(chosen[1].first().date, 2024y / January / 10);
}

TEST_F(SearchWindowTest, AnotherDatabaseIsSearchedOnceChosen) {
    search::SearchWindow w(path, {});
    w.searchEdit->setText(QStringLiteral("歯医者"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.resultList->count() == 2; }, 10000));
    const QString other = env.makeDatabase(QStringLiteral("other.mdb"));
    {
        auto db = store::Database::openWithoutJetConversion(other, store::password());
        addAppointment(*db, {"20250101", "0900", "1000", "別の歯医者", " ", "1"});
    }
    w.useDatabase(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.resultList->count() == 1; }, 10000));
    EXPECT_TRUE(w.resultList->item(0)->text().endsWith(QStringLiteral("別の歯医者")));
    w.useDatabase(QString());
    EXPECT_EQ(w.resultList->count(), 0);
    EXPECT_EQ(w.countLabel->text(), QStringLiteral("データベースが開かれていません。"));
}

TEST(SearchWindowNoDatabaseTest, SaysSoAndFindsNothing) {
    search::SearchWindow w(QString(), {});
    w.searchEdit->setText(QStringLiteral("歯医者"));
    QTest::qWait(50);  // without a database no search begins; an answer, the fault, comes late
    EXPECT_EQ(w.resultList->count(), 0);
    EXPECT_EQ(w.countLabel->text(), QStringLiteral("データベースが開かれていません。"));
}

TEST(SearchWindowNoDatabaseTest, UnreadableFileIsReported) {
    Env env;
    const QString path = env.file(QStringLiteral("data.mdb"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();
    search::SearchWindow w(path, {});
    w.searchEdit->setText(QStringLiteral("歯医者"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return w.countLabel->text() == QStringLiteral("データベースを読み込めませんでした。");
        },
        10000));
}

}  // namespace
