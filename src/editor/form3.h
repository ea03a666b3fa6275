// The appointment editor window: registering, viewing, changing and deleting one appointment.
#pragma once

#include <QPointer>
#include <QWidget>

#include "common/types.h"
#include "platform/platform.h"
#include "settings/module1.h"

class Form3 : public QWidget {
    Q_OBJECT
  public:
    // Builds and loads the window for `request`, placed 1000 twips right of and below
    // `mainWindow`, which it enables again when it is destroyed, however it closes.
    Form3(Module1& m, platform::Platform& p, EditorRequest request, QWidget* mainWindow);
    ~Form3() override;

  private:
    Module1& m_;
    platform::Platform& p_;
    EditorRequest request_;
    QPointer<QWidget> mainWindow_;
};
