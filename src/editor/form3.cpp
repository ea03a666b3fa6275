// Editor window (to be filled in).
#include "editor/form3.h"

Form3::Form3(Module1& m, platform::Platform& p, EditorRequest request, QWidget* mainWindow)
    : m_(m), p_(p), request_(std::move(request)), mainWindow_(mainWindow) {
    // Closing then runs the destructor, which gives the main window back.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("新規登録"));
}

Form3::~Form3() {
    // The QPointer is null if that window was destroyed first.
    if (mainWindow_) mainWindow_->setEnabled(true);
}
