// The main window: start-up, the schedule view, the navigation buttons and shut-down.
#pragma once

#include <QWidget>

#include "platform/platform.h"
#include "settings/module1.h"

class Form1 : public QWidget {
    Q_OBJECT
  public:
    Form1(Module1& m, platform::Platform& p, QWidget* parent = nullptr);
    ~Form1() override;

    // The start-up sequence; main() calls it once, before showing the window.
    void Form_Load();

  private:
    Module1& m_;
    platform::Platform& p_;
};
