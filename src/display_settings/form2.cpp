// Display settings window (to be filled in).
#include "display_settings/form2.h"

Form2::Form2(Module1& m, platform::Platform& p, QWidget* mainWindow)
    : m_(m), p_(p), mainWindow_(mainWindow) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("表示設定"));
}

Form2::~Form2() {
    if (mainWindow_) mainWindow_->setEnabled(true);
}
