// The print dialog as the user meets it, once the program's translations are installed: no
// caption, option or tab of it is left in English.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

#include "shell/translations.h"
#include "support/testutil.h"

namespace {

// Every caption in `root` that holds an English word of three letters or more, "name: text".
QStringList englishCaptions(QWidget* root) {
    const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    // Names of things, not words of a language.
    const QRegularExpression name(
        QStringLiteral("^(PDF|ANSI|JIS|ARCH|PRC|US|Extra|Plus|Small|"
                       "Super|[A-Z]\\d+)$"));
    QStringList found;
    const auto check = [&](QWidget* w, const QString& text) {
        for (const QRegularExpressionMatch& m : word.globalMatch(text)) {
            if (name.match(m.captured()).hasMatch()) continue;
            found << w->objectName() + QStringLiteral(": ") + text;
            return;
        }
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w)) check(w, l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) check(w, b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w)) check(w, g->title());
        if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i) check(w, t->tabText(i));
    }
    return found;
}

TEST(PrintDialogJapaneseTest, NoEnglishIsLeftInThePrintDialogs) {
    ASSERT_TRUE(shell::installQtTranslations());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    QPrintDialog dialog(&printer);
    QStringList main, properties;
    QString pages;
    // The dialogs run their own loops; they are read and closed from inside them.
    QTimer::singleShot(0, [&] {
        main = englishCaptions(&dialog);
        if (auto* b = dialog.findChild<QAbstractButton*>(QStringLiteral("pagesRadioButton")))
            pages = b->text();
        auto* open = dialog.findChild<QAbstractButton*>(QStringLiteral("properties"));
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QDialog*>(top);
                if (!d || d == &dialog || !d->isVisible()) continue;
                properties = englishCaptions(d);
                d->reject();
            }
            dialog.reject();
        });
        if (open)
            open->click();
        else
            dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(pages, QStringLiteral("ページ指定"));
    EXPECT_EQ(main, QStringList());
    EXPECT_EQ(properties, QStringList());
}

}  // namespace
