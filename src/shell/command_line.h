// The program's commands without a window: kromo --export, --import, --sync, --calendars,
// --pdf, --help.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace shell {

// Exit codes of a command: done, failed (reason on standard error, nothing written), wrong
// use (usage on standard error), and stopped by Ctrl-C (SIGINT) with what was done kept: 130,
// as a shell reports a program that the signal ended.
enum ExitCode { kDone = 0, kFailed = 1, kWrongUse = 2, kInterrupted = 130 };

// True when the arguments (without the program's name) ask for a command instead of the
// window: the first one starts with "--". Qt's own options ("-platform", …) keep the window.
bool isCommand(const QStringList& args);
// True for the command that lays the page out with the web engine (--pdf): it needs a
// QApplication, on a screen that shows nothing.
bool needsWebEngine(const QStringList& args);

// The usage text that --help prints, one line per command of the command table.
QString usage();

// Runs the command of `args` against the database named in `programFolder`'s param.ini (or
// the folder's data.mdb when there is no param.ini, which is then not made). It takes the
// program folder's instance lock: while the program runs it fails. One line goes to `out`
// on success; the reason to `err` on failure.
int runCommand(const QStringList& args, const QString& programFolder, QTextStream& out,
               QTextStream& err);

}  // namespace shell
