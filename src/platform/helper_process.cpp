/*
 * Finds a helper program and runs it while the caller's thread blocks, gathering its output in
 * memory. An empty path from helperProgram makes runHelper return nothing without starting a
 * process. One loop then moves input and output until the process ends or exceeds a limit.
 */
#include "platform/helper_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include "platform/program_folder.h"

namespace platform {

QString helperProgram(const QString& name, const QString& builtPath) {
    if (QCoreApplication::instance()) {
        const QString installed =
            helperFolder(QCoreApplication::applicationDirPath()) + QLatin1Char('/') + name;
        if (QFileInfo(installed).isExecutable()) return installed;
    }
    return builtPath;
}

std::optional<QByteArray> runHelper(const QString& program, const QStringList& args,
                                    const QByteArray& input, int timeoutMs, qsizetype outputCap) {
    if (program.isEmpty()) return std::nullopt;
    // A helper that another user could have replaced would run with this user's rights.
    if (folderRisk(QFileInfo(program).absolutePath(), true) != FolderRisk::None)
        return std::nullopt;
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // One deadline covers starting and running: if starting takes 200 of 1000 ms, 800 remain for
    // the loop.
    const QDeadlineTimer deadline(timeoutMs);
    helper.start(program, args);
    if (!helper.waitForStarted(static_cast<int>(deadline.remainingTime()))) return std::nullopt;
    // QProcess shares the bytes instead of copying them; a large input is held once.
    if (!input.isEmpty()) helper.write(input);
    // Takes effect once the queued input is written; a helper reading to end of input would
    // otherwise wait until the deadline.
    helper.closeWriteChannel();
    QByteArray out;
    while (helper.state() != QProcess::NotRunning) {
        if (deadline.hasExpired() || out.size() > outputCap) {
            helper.kill();
            helper.waitForFinished(5000);
            return std::nullopt;
        }
        // This wait also pushes out queued input, so no event loop is needed.
        helper.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 1000)));
        out += helper.readAllStandardOutput();
    }
    out += helper.readAllStandardOutput();
    // The final read follows the loop's last size check, so the cap is tested again.
    if (out.size() > outputCap || helper.exitStatus() != QProcess::NormalExit ||
        helper.exitCode() != 0)
        return std::nullopt;
    return out;
}

}  // namespace platform
