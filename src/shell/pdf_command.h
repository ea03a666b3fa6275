// kromo --pdf FILE [--date YYYYMMDD] [--view period|month]: the page of a period, or a month,
// written as a PDF file, without a window.
#pragma once

#include <QDate>
#include <QString>
#include <QTextStream>
#include <optional>

#include "store/database.h"

namespace shell {

// Writes the page of the period that begins at `day` (today when none), of the length the
// settings give, as a PDF file at `file`. The settings are read from the param.ini of
// `programFolder` (the defaults when there is none); nothing is written there, nor
// index.html. Returns 0 when the file was written, 1 when the rows cannot be read or the file
// cannot be written, the file then left as it was. Says what it did on `out`, what failed on
// `err`. Needs a QApplication (the web engine lays the page out).
//
// With `view` Month, writes instead the month view of the month that holds `day` (today when
// none) on one sheet, painted as the window paints it, with no web engine; the same codes.
enum class PdfView { Period, Month };
int pdfCommand(const QString& programFolder, store::Database& db, const QString& file,
               const std::optional<QDate>& day, const QDate& today, QTextStream& out,
               QTextStream& err, PdfView view = PdfView::Period);

// For the --pdf command, installed before the QApplication exists: what Qt and the web engine
// log as debugging, information or warning (the runtime folder they default to, the graphics
// they do without on a screen that shows nothing, the sandbox) is dropped, so that the command
// prints its own words only; a critical or fatal message still reaches the terminal.
void quietEngineMessages();

}  // namespace shell
