// Qt implementations of the platform seams.
#include "platform/qt_platform.h"

#include <unistd.h>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTime>

#include "platform/color.h"

namespace platform {

namespace {
const QString kTitle = QStringLiteral("メッセージ");
}  // namespace

QDate QtClock::today() const {
    return QDate::currentDate();
}

int QtClock::secondsSinceMidnight() const {
    const QTime t = QTime::currentTime();
    // Rounded to a whole second, as the refresh stamp is.
    return (t.msecsSinceStartOfDay() + 500) / 1000;
}

// A box without a window of its own to stand over opens over the window the user works in,
// centred on it, rather than somewhere on the screen.
QWidget* ownerOf(QWidget* parent) {
    return parent ? parent : QApplication::activeWindow();
}

void QtDialogs::message(QWidget* parent, const QString& text) {
    QMessageBox::information(ownerOf(parent), kTitle, text, QMessageBox::Ok);
}

void QtDialogs::warning(QWidget* parent, const QString& text) {
    QMessageBox::warning(ownerOf(parent), kTitle, text, QMessageBox::Ok);
}

bool QtDialogs::ask(QWidget* parent, const QString& text) {
    return QMessageBox::question(ownerOf(parent), kTitle, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<int> QtDialogs::chooseColor(QWidget* parent, int initial) {
    const QColor c = QColorDialog::getColor(qcolorOf(initial), parent);
    if (!c.isValid()) return std::nullopt;
    return colorValueOf(c);
}

bool Dialogs::choosePrinter(QWidget*, QPrinter&) {
    return false;
}

bool QtDialogs::choosePrinter(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

QString qtFileFilter(const QString& filter) {
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    if (bar < 0) return filter;
    const QString description = filter.left(bar);
    const QString pattern = filter.mid(bar + 1);
    // The description already names the pattern; Qt reads the pattern from the parentheses
    // at the end, so give it its own pair when the description's would differ.
    if (description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')'))) return description;
    return description + QStringLiteral(" (") + pattern + QLatin1Char(')');
}

std::optional<QString> QtDialogs::openFile(QWidget* parent, const QString& startFile,
                                           const QString& filter) {
    const QString chosen =
        QFileDialog::getOpenFileName(parent, QString(), startFile, qtFileFilter(filter));
    if (chosen.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(chosen);
}

std::optional<QString> QtDialogs::askPassword(QWidget* parent, const QString& text) {
    bool ok = false;
    const QString typed =
        QInputDialog::getText(parent, kTitle, text, QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return typed;
}

std::optional<QString> QtDialogs::saveFile(QWidget* parent, const QString& startFile,
                                           const QString& filter) {
    const QString chosen =
        QFileDialog::getSaveFileName(parent, QString(), startFile, qtFileFilter(filter));
    if (chosen.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(chosen);
}

bool sandboxMustBeOff(unsigned euid) {
    return euid == 0;
}

void prepareWebEngineEnvironment() {
    if (sandboxMustBeOff(::geteuid())) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

}  // namespace platform
