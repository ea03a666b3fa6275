// The keyring through QtKeychain, waited for synchronously.
#include "platform/keyring.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace platform {

namespace {

const QString kService = QStringLiteral("kromo");

// Runs `job` to its end, or gives up after `timeoutMs`.
common::Status finish(QKeychain::Job& job, int timeoutMs) {
    using common::Status;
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
    if (!done)
        return Status::failure(Status::Kind::Unavailable,
                               QStringLiteral("キーリングが応答しません。"));
    if (job.error() != QKeychain::NoError) {
        // The job's own text is the Secret Service's English ("Object does not exist at path
        // /org/freedesktop/secrets/collection/login" for a keyring without a login
        // collection); the user is told in Japanese what it means for them.
        switch (job.error()) {
            case QKeychain::EntryNotFound:
                return Status::failure(
                    Status::Kind::NotFound,
                    QStringLiteral("キーリングにパスワードが保存されていません。"));
            case QKeychain::AccessDeniedByUser:
                return Status::failure(Status::Kind::Unavailable,
                                       QStringLiteral("キーリングの利用が取り消されました。"));
            default:
                return Status::failure(
                    Status::Kind::Unavailable,
                    QStringLiteral("パスワードを保管できるキーリングがありません。"));
        }
    }
    return Status::ok();
}

}  // namespace

common::Result<QString> readPassword(const QString& key, int timeoutMs) {
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(key);
    // Never fall back to a plain-text file when no keyring runs.
    job.setInsecureFallback(false);
    common::Status status = finish(job, timeoutMs);
    if (!status.isOk()) return status;
    return job.textData();
}

common::Status writePassword(const QString& key, const QString& password, int timeoutMs) {
    QKeychain::WritePasswordJob job(kService);
    job.setKey(key);
    job.setInsecureFallback(false);
    job.setTextData(password);
    return finish(job, timeoutMs);
}

}  // namespace platform
