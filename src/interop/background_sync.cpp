// The synchronisation thread.
#include "interop/background_sync.h"

#include <QMetaObject>
#include <QPointer>
#include <memory>

#include "store/database.h"
#include "store/open_database.h"

namespace interop::caldav {

BackgroundSync::BackgroundSync(QObject* parent) : QObject(parent) {}

BackgroundSync::~BackgroundSync() {
    stop();
    wait();
}

void BackgroundSync::stop() {
    if (running()) stop_ = true;
}

bool BackgroundSync::start(const QString& databasePath, const Account& account, Done done,
                           Progress progress, const Options& options) {
    if (running()) return false;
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
    if (options.counted) {
        // Only the latest count matters: one call waits in the queue at a time, and takes the
        // count that is latest when it runs, so a run of thousands does not flood the queue and
        // the count shown while a request is slow is the one before it.
        auto latest = std::make_shared<std::atomic<quint64>>(0);
        auto queued = std::make_shared<std::atomic<bool>>(false);
        o.counted = [self, counted = options.counted, latest, queued](int done, int total) {
            latest->store(quint64(quint32(done)) << 32 | quint32(total));
            if (queued->exchange(true)) return;
            QMetaObject::invokeMethod(
                self,
                [self, counted, latest, queued] {
                    queued->store(false);
                    const quint64 v = latest->load();
                    // A count that arrives after the run ended would show a run that is over.
                    if (self && self->running()) counted(int(v >> 32), int(v & 0xffffffffu));
                },
                Qt::QueuedConnection);
        };
    }
    stop_ = false;
    o.stop = &stop_;
    return run_.start(
        [databasePath, account, o] {
            // A connection of its own: a connection is never shared between threads.
            const store::Opened opened = store::openConnection(databasePath);
            if (!opened) {
                Result r;
                r.message = QStringLiteral("同期のためにデータベースを開けませんでした。");
                return r;
            }
            return synchronise(*opened.db, account, o);
        },
        done);
}

void BackgroundSync::wait() {
    run_.wait();
}

}  // namespace interop::caldav
