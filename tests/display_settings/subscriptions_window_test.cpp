// The window 「購読」 over a real published file: a calendar added by its address and colour
// (read in the background, its appointments in the book and on the page), a refused or missing
// address told and nothing recorded, and a subscription removed with its appointments.
#include "display_settings/subscriptions_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "display_settings/settings_window.h"
#include "ics_server.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;

const QByteArray kTeam =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//team//EN\r\nBEGIN:VEVENT\r\n"
    "UID:t1@team\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240109T090000\r\n"
    "DTEND:20240109T100000\r\nSUMMARY:チーム定例\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

class SubscriptionsWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.makeDatabase();
        ASSERT_TRUE(settings::startSession(env.m, env.platform).opened);
        env.m.viewDate = {2024, 1, 7};  // the week the file's meeting is in
        server.publish(QStringLiteral("team.ics"), kTeam);
        settingsWindow = new SettingsWindow(env.m, env.platform, nullptr);
        settingsWindow->show();
        testing_support::control<QPushButton>(settingsWindow, QStringLiteral("subscriptionsButton"))
            ->click();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = qobject_cast<SubscriptionsWindow*>(w)) window = s;
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        delete settingsWindow;  // and the window it owns
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Types the address, chooses the colour and adds, then waits for the answer.
    void add(const QString& address, int colorIndex) {
        window->addressEdit->setText(address);
        window->colorBox->setCurrentIndex(colorIndex);
        QTest::mouseClick(window->addButton, Qt::LeftButton);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !window->adding(); }, testing_support::kHangLimitMs));
        QCoreApplication::processEvents();
    }
    std::vector<testing_support::Row> rows() { return testing_support::rows(*env.m.db); }

    Env env;
    testing_support::IcsServer server;
    SettingsWindow* settingsWindow = nullptr;
    SubscriptionsWindow* window = nullptr;
};

TEST_F(SubscriptionsWindowTest, AddsACalendarInItsColourAndRemovesItWithItsAppointments) {
    const QString address = server.url(QStringLiteral("team.ics")).toString();
    window->addressEdit->setText(address);
    window->colorBox->setCurrentIndex(1);
    QTest::mouseClick(window->addButton, Qt::LeftButton);
    // While the file is read the window says so and takes no second add.
    EXPECT_FALSE(window->readingLabel->text().isEmpty());
    EXPECT_FALSE(window->addButton->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->adding(); }, testing_support::kHangLimitMs));
    QCoreApplication::processEvents();

    EXPECT_EQ(env.dialogs.messages,
              QStringList{QStringLiteral("%1 を購読しました（予定 1 件）。").arg(address)});
    EXPECT_TRUE(window->readingLabel->text().isEmpty());
    EXPECT_TRUE(window->addressEdit->text().isEmpty());
    EXPECT_EQ(
        rows(),
        (std::vector<testing_support::Row>{{"20240109", "0900", "1000", "チーム定例", " ", "2"}}));
    ASSERT_EQ(window->list->count(), 1);
    EXPECT_EQ(window->list->item(0)->text(), QStringLiteral("%1（予定 1 件）").arg(address));
    EXPECT_TRUE(env.read(QStringLiteral("index.html")).contains("チーム定例"));
    const QByteArray folder = qgetenv("KROMO_SCREENSHOTS");
    if (!folder.isEmpty()) {
        const QString path = QDir(QString::fromLocal8Bit(folder)).filePath("subscriptions.png");
        EXPECT_TRUE(window->grab().save(path, "PNG")) << path.toStdString();
        const QString under = QDir(QString::fromLocal8Bit(folder)).filePath("settings.png");
        EXPECT_TRUE(settingsWindow->grab().save(under, "PNG")) << under.toStdString();
    }

    // Removing asks first; a No keeps everything.
    window->list->setCurrentRow(0);
    ASSERT_TRUE(window->removeButton->isEnabled());
    env.dialogs.answers = {false};
    QTest::mouseClick(window->removeButton, Qt::LeftButton);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(window->list->count(), 1);
    window->list->setCurrentRow(0);
    env.dialogs.answers = {true};
    QTest::mouseClick(window->removeButton, Qt::LeftButton);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(window->list->count(), 0);
    EXPECT_FALSE(env.read(QStringLiteral("index.html")).contains("チーム定例"));
}

TEST_F(SubscriptionsWindowTest, WhatCannotBeSubscribedIsToldAndNothingIsRecorded) {
    const struct {
        const char* name;
        QString address;
        const char* says;  // part of the message
    } cases[] = {
        {"no address", QStringLiteral("  "), "アドレスを入力してください"},
        {"not http", QStringLiteral("ftp://example.invalid/a.ics"), "購読できませんでした: "},
        {"a missing file", server.url(QStringLiteral("none.ics")).toString(),
         "購読できませんでした: "},
    };
    for (const auto& c : cases) {
        env.dialogs.messages.clear();
        add(c.address, 0);
        ASSERT_EQ(env.dialogs.messages.size(), 1) << c.name;
        EXPECT_TRUE(env.dialogs.messages[0].contains(QString::fromUtf8(c.says)))
            << c.name << ": " << env.dialogs.messages[0].toStdString();
        EXPECT_EQ(window->list->count(), 0) << c.name;
        EXPECT_TRUE(rows().empty()) << c.name;
        EXPECT_TRUE(window->addButton->isEnabled()) << c.name;
    }
}

}  // namespace
