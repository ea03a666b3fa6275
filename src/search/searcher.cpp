// The search thread: one connection, opened once (keying costs tens of milliseconds), and a
// loop that always takes the latest request.
#include "search/searcher.h"

#include <QPointer>
#include <memory>

namespace search {

Searcher::Searcher(QString databasePath, QString password, QObject* receiver, Done done)
    : path_(std::move(databasePath)),
      password_(std::move(password)),
      receiver_(receiver),
      done_(std::move(done)) {
    start();
}

Searcher::~Searcher() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    wait();
}

quint64 Searcher::request(const QString& query) {
    {
        std::lock_guard lock(mutex_);
        query_ = query;
        ++requested_;
    }
    wake_.notify_one();
    std::lock_guard lock(mutex_);
    return requested_;
}

namespace {

common::Status unreadable() {
    return common::Status::failure(common::Status::Kind::Database, kSearchUnreadable);
}

}  // namespace

void Searcher::run() {
    std::unique_ptr<store::Database> db;
    try {
        db = store::Database::openWithoutJetConversion(path_, password_);
    } catch (const store::Error&) {
        // Every request then says so: the window shows it in place of the rows.
    }
    quint64 answered = 0;
    for (;;) {
        QString query;
        quint64 number = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || requested_ != answered; });
            if (stop_) return;
            query = query_;
            number = answered = requested_;
        }
        common::Result<Result> found = unreadable();
        if (db) {
            try {
                found = findAppointments(*db, query);
            } catch (const store::Error&) {
                // The engine's own words mean nothing to the user; the window says what failed.
            }
        }
        // A queued call to the receiver is dropped if the receiver is deleted first.
        QMetaObject::invokeMethod(
            receiver_, [done = done_, number, found = std::move(found)] { done(number, found); },
            Qt::QueuedConnection);
    }
}

}  // namespace search
