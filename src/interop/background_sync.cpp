// The synchronisation thread.
#include "interop/background_sync.h"

#include <QMetaObject>
#include <QPointer>

#include "store/database.h"

namespace interop::caldav {

BackgroundSync::BackgroundSync(QObject* parent) : QObject(parent) {}

BackgroundSync::~BackgroundSync() {
    stop();
    wait();
}

void BackgroundSync::stop() {
    if (thread_) stop_ = true;
}

bool BackgroundSync::start(const QString& databasePath, const Account& account, Done done,
                           Progress progress, const Options& options) {
    if (thread_) return false;
    QPointer<BackgroundSync> self(this);
    Options o = options;
    if (progress)
        o.progress = [self, progress](const QString& text) {
            QMetaObject::invokeMethod(
                self,
                [self, progress, text] {
                    if (self) progress(text);
                },
                Qt::QueuedConnection);
        };
    if (options.counted)
        o.counted = [self, counted = options.counted](int done, int total) {
            QMetaObject::invokeMethod(
                self,
                [self, counted, done, total] {
                    // A count that arrives after the run ended would show a run that is over.
                    if (self && self->running()) counted(done, total);
                },
                Qt::QueuedConnection);
        };
    stop_ = false;
    o.stop = &stop_;
    thread_ = QThread::create([self, databasePath, account, o, done] {
        Result r;
        try {
            // A connection of its own: a connection is never shared between threads.
            auto db = store::Database::openWithoutJetConversion(databasePath, store::password());
            r = synchronise(*db, account, o);
        } catch (const store::Error&) {
            r.message = QStringLiteral("同期のためにデータベースを開けませんでした。");
        }
        QMetaObject::invokeMethod(
            self,
            [self, r, done] {
                if (!self) return;
                self->wait();
                done(r);
            },
            Qt::QueuedConnection);
    });
    thread_->start();
    return true;
}

void BackgroundSync::wait() {
    if (!thread_) return;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
}

}  // namespace interop::caldav
