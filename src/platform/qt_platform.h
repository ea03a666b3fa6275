// The production side of the seams: the system clock and Qt's message boxes and dialogs. The
// web view is in web_view.h, apart, so that what shows no page links no web engine.
#pragma once

#include "platform/platform.h"

namespace platform {

class QtClock : public Clock {
  public:
    QDate today() const override;
    int secondsSinceMidnight() const override;
};

class QtDialogs : public Dialogs {
  public:
    void message(QWidget* parent, const QString& text) override;
    void warning(QWidget* parent, const QString& text) override;
    bool ask(QWidget* parent, const QString& text) override;
    std::optional<int> chooseColor(QWidget* parent, int initial) override;
    std::optional<QString> openFile(QWidget* parent, const QString& startFile,
                                    const QString& filter) override;
    std::optional<QString> askPassword(QWidget* parent, const QString& text) override;
    bool choosePrinter(QWidget* parent, QPrinter& printer) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& startFile,
                                    const QString& filter) override;
};

// "description|pattern" as a QFileDialog name filter, "description (pattern)".
QString qtFileFilter(const QString& filter);

// Whether Chromium's sandbox must be turned off for a process of effective user `euid`: only
// for root (0), which Chromium refuses to run sandboxed; every other user keeps it.
bool sandboxMustBeOff(unsigned euid);

// Must run before the QApplication exists: sets QTWEBENGINE_DISABLE_SANDBOX=1 when
// sandboxMustBeOff holds for this process, and touches nothing otherwise. It only sets the
// environment, so a main that may or may not make a web view (the tests' shared main) calls it
// without linking the engine.
void prepareWebEngineEnvironment();

}  // namespace platform
