// The month view's first weekday in the settings window: a first start writes the same
// param.ini without it, registering Monday adds "[week]" "1" once, and Sunday again keeps it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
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

class WeekStartSettingTest : public ::testing::Test {
  protected:
    WeekStartSettingTest() : view(&mainWindow) { env.platform.webView = &view; }
    ~WeekStartSettingTest() override {
        delete form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCheckBox* open() {
        form = new SettingsWindow(env.m, env.platform, &mainWindow);
        form->show();
        return control<QCheckBox>(form.data(), QStringLiteral("mondayFirstCheck"));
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

TEST_F(WeekStartSettingTest, OnlyChoosingMondayAddsTheKey) {
    env.makeDatabase();
    ASSERT_TRUE(settings::startSession(env.m, env.platform));
    const QStringList firstStart = iniLines();
    ASSERT_EQ(firstStart.size(), 53);
    EXPECT_FALSE(firstStart.contains(QStringLiteral("[week]")));

    QCheckBox* box = open();
    EXPECT_FALSE(box->isChecked());
    // In the strip of the display choices (below the holidays' strip), beside 六曜's box, which
    // keeps its place.
    EXPECT_EQ(common::twips(box->y()), 4335 + 600 + 450 + 30);
    EXPECT_GE(
        common::twips(box->x()),
        common::twips(
            control<QCheckBox>(form.data(), QStringLiteral("koyomiCheck"))->geometry().right()));
    EXPECT_LE(box->geometry().right(), form->width());
    registerAndReload();
    EXPECT_EQ(iniLines(), firstStart);  // Sunday, as before: nothing added

    open()->setChecked(true);
    registerAndReload();
    QStringList lines = iniLines();
    EXPECT_EQ(lines.mid(0, 52), firstStart.mid(0, 52));
    EXPECT_EQ(lines.mid(52), (QStringList{"", "[week]", "1", ""}));
    EXPECT_EQ(env.m.settings.weekStart, QStringLiteral("1"));

    box = open();
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    registerAndReload();
    lines = iniLines();
    EXPECT_EQ(lines.count(QStringLiteral("[week]")), 1);
    EXPECT_EQ(lines.mid(52), (QStringList{"", "[week]", "0", ""}));
    EXPECT_EQ(env.m.settings.weekStart, QStringLiteral("0"));
}

}  // namespace
