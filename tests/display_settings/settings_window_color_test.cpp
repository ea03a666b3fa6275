// The colour entries of the settings window: a click on an entry's square opens the colour
// dialog for it, as its button does, starting from the colour the square shows.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "display_settings/settings_window.h"
#include "settings/settings.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

TEST(SettingsWindowColorTest, AClickOnASquareChoosesItsColour) {
    testing_support::Env env;
    testing_support::FakeWebView view(nullptr);
    env.platform.webView = &view;
    const QString db = env.makeDatabase();
    env.openDatabase(db);
    env.m.settings = settings::defaultSettings(QString());
    env.m.settings.databasePath = db;
    QWidget mainWindow;
    QPointer<SettingsWindow> form = new SettingsWindow(env.m, env.platform, &mainWindow);
    form->show();
    auto* square = testing_support::control<Shape>(form.data(), QStringLiteral("colorSwatches(4)"));
    const int before = square->colorValue();
    env.dialogs.colors = {65280};
    QTest::mouseClick(square, Qt::LeftButton);
    EXPECT_EQ(env.dialogs.colorInitials, std::vector<int>{before});
    EXPECT_EQ(square->colorValue(), 65280);
    EXPECT_EQ(
        testing_support::control<QLabel>(form.data(), QStringLiteral("colorLabels(4)"))->text(),
        QStringLiteral("00FF00"));
    delete form;
}

}  // namespace
