// The program's message boxes as Qt shows them: titled "メッセージ", with the information icon
// for what is told and the warning icon for what failed or was refused.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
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

TEST(MessageBoxTest, ABoxWithoutAWindowOfItsOwnOpensCentredOnTheActiveOne) {
    QWidget window;
    window.setGeometry(300, 200, 640, 480);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    platform::QtDialogs dialogs;
    QWidget* owner = nullptr;
    QPoint centre;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        owner = box->parentWidget();
        centre = box->frameGeometry().center();
        box->accept();
    });
    dialogs.warning(nullptr, QStringLiteral("ページを書き込めませんでした。"));
    EXPECT_EQ(owner, &window);
    EXPECT_LE((centre - window.frameGeometry().center()).manhattanLength(), 4)
        << centre.x() << "," << centre.y();
}

}  // namespace
