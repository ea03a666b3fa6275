// Qt's standard buttons in Japanese once the program's translations are installed.
#include "shell/translations.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QMessageBox>

#include "support/testutil.h"

namespace {

// The texts a real question box shows on its two buttons.
std::pair<QString, QString> yesNoTexts() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("メッセージ"),
                    QStringLiteral("データを削除します。よろしいですか。"),
                    QMessageBox::Yes | QMessageBox::No);
    return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text()};
}

TEST(TranslationsTest, QuestionBoxButtonsReadJapanese) {
    // Without the catalogue Qt speaks English; the check below would pass for no reason if
    // the test machine already translated.
    ASSERT_EQ(yesNoTexts(),
              (std::pair<QString, QString>(QStringLiteral("&Yes"), QStringLiteral("&No"))));
    ASSERT_TRUE(shell::installQtTranslations());
    const auto [yes, no] = yesNoTexts();
    EXPECT_EQ(yes, QStringLiteral("はい(&Y)"));
    EXPECT_EQ(no, QStringLiteral("いいえ(&N)"));
}

}  // namespace
