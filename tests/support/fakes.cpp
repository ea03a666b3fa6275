// Test fakes.
#include "support/fakes.h"

#include <QDirIterator>
#include <QFile>
#include <QPrinter>
#include <QWidget>
#include <stdexcept>

namespace testing_support {

// Replaces the dialogs and the web view for tests and provides a temporary folder with a database
// and settings in it. Each file, colour, password or question dialog records what it was asked,
// then returns the front of a queue the test filled beforehand; an empty queue counts as a
// refusal. Answers must therefore be queued in the order the code will ask. Env joins these fakes
// into one platform object and has helpers to write and read the folder's files.
bool FakeDialogs::ask(QWidget*, const QString& text) {
    questions << text;
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

std::optional<int> FakeDialogs::chooseColor(QWidget*, int initial) {
    colorInitials.push_back(initial);
    if (colors.empty()) return std::nullopt;
    auto c = colors.front();
    colors.pop_front();
    return c;
}

std::optional<QString> FakeDialogs::openFile(QWidget*, const QString& start,
                                             const QString& filter) {
    fileStarts << start;
    fileFilters << filter;
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
}

std::optional<QString> FakeDialogs::askPassword(QWidget*, const QString& text) {
    passwordPrompts << text;
    if (passwords.empty()) return std::nullopt;
    auto p = passwords.front();
    passwords.pop_front();
    return p;
}

// Sends the output to a PDF file, so no real printer is needed. A queued nullopt refuses this one
// dialog and leaves the later answers in place.
bool FakeDialogs::choosePrinter(QWidget*, QPrinter& printer) {
    ++printDialogs;
    if (printFiles.empty()) return false;
    const std::optional<QString> file = printFiles.front();
    printFiles.pop_front();
    if (!file) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(*file);
    return true;
}

// Draws on the same files and fileFilters as openFile, so a test that uses both must queue their
// answers in one common order.
std::optional<QString> FakeDialogs::saveFile(QWidget*, const QString& start,
                                             const QString& filter) {
    saveStarts << start;
    fileFilters << filter;
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
}

FakeWebView::FakeWebView(QWidget* parent) : widget_(new QWidget(parent)) {}

Env::Env()
    : platform{clock, dialogs, dir.path(),
               [](QWidget* parent, const QString&) -> std::unique_ptr<platform::WebView> {
                   return std::make_unique<FakeWebView>(parent);
               }} {
    if (!dir.isValid()) throw std::runtime_error("no temporary folder");
}

// Only creates the file; opening it is a separate step, with the same password.
QString Env::makeDatabase(const QString& name) {
    const QString path = file(name);
    store::createEmptyDatabase(path, store::password());
    return path;
}

void Env::openDatabase(const QString& path) {
    m.db = store::Database::openWithoutJetConversion(path, store::password());
}

// Null while the platform has no web view.
FakeWebView* Env::fakeWebView() const {
    return dynamic_cast<FakeWebView*>(platform.webView);
}

// The last line gets its ending too: "a" and "b" give "a\r\nb\r\n", and an empty list gives no
// bytes.
QByteArray crlf(const QStringList& lines) {
    QByteArray out;
    for (const QString& l : lines) out += l.toUtf8() + "\r\n";
    return out;
}

void Env::writeIni(const QStringList& lines) {
    QFile f(file(QStringLiteral("param.ini")));
    if (!f.open(QIODevice::WriteOnly) || f.write(crlf(lines)) < 0)
        throw std::runtime_error("cannot write param.ini");
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike to
// the caller.
QByteArray Env::read(const QString& name) const {
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Joins the contents of the files in the folder and its subfolders, so one search covers them
// together. Their order is not fixed, and files that cannot be opened are passed over.
QByteArray Env::everythingWritten() const {
    QByteArray all;
    for (QDirIterator it(folder(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    return all;
}

}  // namespace testing_support
