// The program's message boxes as Qt shows them: titled "メッセージ", with the information icon
// for what is told and the warning icon for what failed or was refused.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "platform/qt_platform.h"

namespace {

TEST(MessageBoxTest, AFailureCarriesTheWarningIcon) {
    struct Case {
        const char* name;
        std::function<void(platform::QtDialogs&)> show;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {"message",
         [](platform::QtDialogs& d) { d.message(nullptr, QStringLiteral("済みました")); },
         QMessageBox::Information},
        {"warning",
         [](platform::QtDialogs& d) { d.warning(nullptr, QStringLiteral("できませんでした")); },
         QMessageBox::Warning},
    };
    for (const Case& c : cases) {
        platform::QtDialogs dialogs;
        QMessageBox::Icon seen = QMessageBox::NoIcon;
        QString title;
        // The box runs its own loop; it is read and closed from inside it.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen = box->icon();
            title = box->windowTitle();
            box->accept();
        });
        c.show(dialogs);
        EXPECT_EQ(seen, c.icon) << c.name;
        EXPECT_EQ(title, QStringLiteral("メッセージ")) << c.name;
    }
}

}  // namespace
