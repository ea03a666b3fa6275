// The display settings window "表示設定": colours, database path, period, refresh, ordering.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/platform.h"
#include "settings/module1.h"

class Form2 : public QWidget {
    Q_OBJECT
  public:
    // Builds and loads the window from m.settings, placed 1000 twips right of and below
    // `mainWindow`, which it enables again when it is destroyed, however it closes.
    Form2(Module1& m, platform::Platform& p, QWidget* mainWindow);
    ~Form2() override;

  private:
    Module1& m_;
    platform::Platform& p_;
    QPointer<QWidget> mainWindow_;
};
