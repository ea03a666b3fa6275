// 通知 in the settings window: its list, loading from "[ntf]", and registering it into a
// param.ini that never had it, while a first start still writes the same file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "common/twips.h"
#include "display_settings/settings_window.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::control;
using testing_support::Env;
using testing_support::FakeWebView;

class NotifySettingTest : public ::testing::Test {
  protected:
    NotifySettingTest() : view(&mainWindow) { env.platform.webView = &view; }
    ~NotifySettingTest() override {
        delete form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A first start: loadSettings makes param.ini and loads it, with the database in the folder.
    void firstStart() {
        env.makeDatabase();
        ASSERT_TRUE(settings::startSession(env.m, env.platform));
    }
    QComboBox* open() {
        form = new SettingsWindow(env.m, env.platform, &mainWindow);
        form->show();
        return control<QComboBox>(form.data(), QStringLiteral("reminderBox"));
    }
    void registerAndReload() {
        control<QPushButton>(form.data(), QStringLiteral("registerButton"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList iniLines() const {
        return QString::fromUtf8(env.read(QStringLiteral("param.ini")))
            .split(QStringLiteral("\r\n"));
    }

    Env env;
    QWidget mainWindow;
    FakeWebView view;
    QPointer<SettingsWindow> form;
};

TEST_F(NotifySettingTest, FirstStartWritesTheSameFileWithoutTheKey) {
    firstStart();
    const QStringList lines = iniLines();
    EXPECT_EQ(lines.size(), 53);  // 52 lines, each ended by CR LF
    EXPECT_EQ(lines.mid(48), (QStringList{"", "", "[sort]", "0", ""}));
    EXPECT_FALSE(lines.contains(QStringLiteral("[ntf]")));
    EXPECT_TRUE(env.m.settings.reminderLead.isEmpty());
}

TEST_F(NotifySettingTest, ListStandsInTheAddedStripAndLoadsTheStoredChoice) {
    firstStart();
    QComboBox* combo = open();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items, (QStringList{"なし", "5分前", "10分前", "15分前", "30分前", "1時間前"}));
    EXPECT_EQ(combo->currentIndex(), 0);  // no key: none
    const auto twipsOf = [](const QWidget* w) {
        return QRect(common::twips(w->x()), common::twips(w->y()), common::twips(w->width()),
                     common::twips(w->height()));
    };
    EXPECT_EQ(twipsOf(combo), QRect(1200, 4380, 2115, 390));
    auto* label = control<QLabel>(form.data(), QStringLiteral("headingLabels(5)"));
    EXPECT_EQ(label->text(), QStringLiteral("通知"));
    // The controls above the strip keep their places.
    EXPECT_EQ(twipsOf(control<QPushButton>(form.data(), QStringLiteral("registerButton"))),
              QRect(4830, 3450, 1575, 555));
    delete form.data();

    const struct {
        const char* stored;
        int index;
    } rows[] = {{"3", 3}, {"5", 5}, {"0", 0}, {"6", 0}, {"x", 0}};
    for (const auto& r : rows) {
        env.m.settings.reminderLead = QString::fromLatin1(r.stored);
        EXPECT_EQ(open()->currentIndex(), r.index) << r.stored;
        delete form.data();
    }
}

TEST_F(NotifySettingTest, RegisteringAddsTheKeyOnceAndThenReplacesIt) {
    firstStart();
    const QStringList before = iniLines();
    open()->setCurrentIndex(4);
    registerAndReload();
    QStringList lines = iniLines();
    // The old file, then the new key with the choice's index.
    EXPECT_EQ(lines.mid(0, 52), before.mid(0, 52));
    EXPECT_EQ(lines.mid(52), (QStringList{"", "[ntf]", "4", ""}));
    EXPECT_EQ(env.m.settings.reminderLead, QStringLiteral("4"));

    EXPECT_EQ(open()->currentIndex(), 4);
    control<QComboBox>(form.data(), QStringLiteral("reminderBox"))->setCurrentIndex(1);
    registerAndReload();
    lines = iniLines();
    EXPECT_EQ(lines.count(QStringLiteral("[ntf]")), 1);
    EXPECT_EQ(lines.mid(52), (QStringList{"", "[ntf]", "1", ""}));
    EXPECT_EQ(env.m.settings.reminderLead, QStringLiteral("1"));
}

}  // namespace
