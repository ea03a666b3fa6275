// The keyring through QtKeychain, waited for synchronously.
#include "platform/keyring.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace platform {

namespace {

const QString kService = QStringLiteral("kromo");

// Runs `job` to its end, or gives up after `timeoutMs`; true when it succeeded.
bool finish(QKeychain::Job& job, QString* error, int timeoutMs) {
    job.setAutoDelete(false);
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        if (error) *error = QStringLiteral("キーリングが応答しません。");
        return false;
    }
    if (job.error() != QKeychain::NoError) {
        // The job's own text is the Secret Service's English ("Object does not exist at path
        // /org/freedesktop/secrets/collection/login" for a keyring without a login
        // collection); the user is told in Japanese what it means for them.
        if (error) {
            switch (job.error()) {
                case QKeychain::EntryNotFound:
                    *error = QStringLiteral("キーリングにパスワードが保存されていません。");
                    break;
                case QKeychain::AccessDeniedByUser:
                    *error = QStringLiteral("キーリングの利用が取り消されました。");
                    break;
                default:
                    *error = QStringLiteral("パスワードを保管できるキーリングがありません。");
            }
        }
        return false;
    }
    return true;
}

}  // namespace

std::optional<QString> readPassword(const QString& key, QString* error, int timeoutMs) {
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(key);
    // Never fall back to a plain-text file when no keyring runs.
    job.setInsecureFallback(false);
    if (!finish(job, error, timeoutMs)) return std::nullopt;
    return job.textData();
}

bool writePassword(const QString& key, const QString& password, QString* error, int timeoutMs) {
    QKeychain::WritePasswordJob job(kService);
    job.setKey(key);
    job.setInsecureFallback(false);
    job.setTextData(password);
    return finish(job, error, timeoutMs);
}

}  // namespace platform
