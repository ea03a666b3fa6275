// Fakes at the platform seams, and a temporary program folder for each test.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "settings/session.h"

namespace testing_support {

class FakeClock : public platform::Clock {
  public:
    QDate date{2024, 1, 7};
    int seconds = 36000;
    // How often the date was asked for: a test that moves the clock waits for a read after it.
    mutable int reads = 0;
    QDate today() const override {
        ++reads;
        return date;
    }
    int secondsSinceMidnight() const override { return seconds; }
};

// Records every box; answers questions and dialogs from queues the test fills (an empty
// queue answers No / cancel).
class FakeDialogs : public platform::Dialogs {
  public:
    QStringList messages;
    QStringList questions;
    std::deque<bool> answers;
    std::deque<std::optional<int>> colors;
    std::vector<int> colorInitials;
    std::deque<std::optional<QString>> files;
    QStringList fileFilters;
    QStringList fileStarts;
    // Print dialogs: a file name prints to that PDF file, nothing cancels; `printDialogs`
    // counts the dialogs shown.
    std::deque<std::optional<QString>> printFiles;
    int printDialogs = 0;

    void message(QWidget*, const QString& text) override { messages << text; }
    // Recorded in `messages` as well, and apart in `warnings`.
    QStringList warnings;
    void warning(QWidget*, const QString& text) override {
        messages << text;
        warnings << text;
    }
    bool ask(QWidget*, const QString& text) override;
    std::optional<int> chooseColor(QWidget*, int initial) override;
    std::optional<QString> openFile(QWidget*, const QString& start, const QString& filter) override;
    // Password boxes: the texts they showed, and the answers (an empty queue cancels).
    QStringList passwordPrompts;
    std::deque<std::optional<QString>> passwords;
    std::optional<QString> askPassword(QWidget*, const QString& text) override;
    bool choosePrinter(QWidget*, QPrinter& printer) override;
    // Answered from `files` too, recorded in `fileFilters` and `saveStarts`.
    QStringList saveStarts;
    std::optional<QString> saveFile(QWidget*, const QString& start, const QString& filter) override;
};

class FakeWebView : public platform::WebView {
  public:
    explicit FakeWebView(QWidget* parent);
    QWidget* widget() override { return widget_; }
    void navigate(const QString& path, platform::Scroll scroll) override {
        navigations << path;
        scrolls.push_back(scroll);
    }
    // What the real view would raise after loading `address`.
    void complete(const QString& address) {
        if (documentComplete) documentComplete(address);
    }
    // What the real view raises when the user clicks a link to `address`.
    void click(const QString& address) {
        if (linkClicked) linkClicked(address);
    }
    QStringList navigations;
    std::vector<platform::Scroll> scrolls;  // of each navigation

  private:
    QWidget* widget_;
};

// A temporary program folder with the fakes wired into a Platform. The web view is a fake
// unless the test replaces makeWebView.
struct Env {
    QTemporaryDir dir;
    FakeClock clock;
    FakeDialogs dialogs;
    platform::Platform platform;
    Session m;

    Env();
    QString folder() const { return dir.path(); }
    QString file(const QString& name) const { return dir.filePath(name); }
    // data.mdb made by the store's own function.
    QString makeDatabase(const QString& name = QStringLiteral("data.mdb"));
    // Opens `path` as m.db.
    void openDatabase(const QString& path);
    FakeWebView* fakeWebView() const;  // the view built by makeWebView, if any
    // Writes lines each ended with CR LF.
    void writeIni(const QStringList& lines);
    QByteArray read(const QString& name) const;
    // Every file under the folder, the database included, as bytes one after another: where a
    // secret must not stand.
    QByteArray everythingWritten() const;
};

// Lines joined, each ended with CR LF.
QByteArray crlf(const QStringList& lines);

}  // namespace testing_support
