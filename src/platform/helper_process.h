// Runs one of the program's helper processes (kromo-jetread, kromo-dbcheck): code that may
// crash or hang on a hostile file runs there, where a crash is only a refused file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// The helper `name` in the running program's helper folder (beside it, or libexec/kromo when
// it is installed: see helperFolder), else `builtPath` (the one this build made, for a program
// run from elsewhere than the program folder, as the tests are; empty in a build without tests).
QString helperProgram(const QString& name, const QString& builtPath);

// Runs `program` with `args`, hands it `input` on its standard input and collects its standard
// output. The output when the helper exited normally with 0 within `timeoutMs`, having written
// at most `outputCap` bytes; nothing for anything else (it could not start, crashed, failed,
// hung or ran on without end: such a helper is killed). A helper in a folder that someone else
// could change (see folderRisk) is not run at all.
std::optional<QByteArray> runHelper(const QString& program, const QStringList& args,
                                    const QByteArray& input, int timeoutMs, qsizetype outputCap);

}  // namespace platform
