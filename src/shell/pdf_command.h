// kromo --pdf FILE [--date YYYYMMDD]: the page of a period written as a PDF file, without a
// window.
#pragma once

#include <QDate>
#include <QString>
#include <QTextStream>

namespace shell {

// Writes the page of the period that begins at `date` (a DateKey; today when empty), of the
// length the settings give, as a PDF file at `file`. The settings are read from the
// param.ini of `programFolder` (the defaults when there is none); nothing is written there.
// Returns 0 when the file was written; 2 for a date that is no day; 1 when no database opens
// or the file cannot be written, the file then left as it was. Says what it did on `out`,
// what failed on `err`. Needs a QApplication (the web engine lays the page out).
int pdfCommand(const QString& programFolder, const QString& file, const QString& date,
               const QDate& today, QTextStream& out, QTextStream& err);

}  // namespace shell
