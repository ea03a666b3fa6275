// The Qt side of the platform seams that runs without a display.
#include "platform/qt_platform.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileSystemModel>

#include "support/testutil.h"

namespace {

// The filter the window hands the platform, as Qt's own file dialog reads it.
TEST(QtFileFilterTest, FileDialogShowsOnlyThePattern) {
    struct Row {
        const char* filter;
        const char* patterns;
    };
    const Row rows[] = {{"ＭＤＢファイル(*.mdb)|*.mdb", "*.mdb"},
                        {"ＭＤＢファイル|*.mdb", "*.mdb"},
                        {"データ(*.txt)|*.mdb", "*.mdb"},
                        {"すべて|*.mdb *.accdb", "*.mdb *.accdb"}};
    for (const Row& r : rows) {
        const QString qt = platform::qtFileFilter(QString::fromUtf8(r.filter));
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilter(qt);
        EXPECT_EQ(dialog.nameFilters(), QStringList{qt}) << r.filter;
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_TRUE(model) << r.filter;
        EXPECT_EQ(model->nameFilters(), QString::fromUtf8(r.patterns).split(QLatin1Char(' ')))
            << r.filter;
    }
}

}  // namespace
