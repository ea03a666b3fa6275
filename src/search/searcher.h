// Searching on a thread of its own, over a connection of its own, so typing never waits on a
// search: only the latest request is run, and each result names the request it answers.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "common/status.h"
#include "search/query.h"

namespace search {

// What a search that could not read the database tells the user.
inline const QString kSearchUnreadable = QStringLiteral("データベースを読み込めませんでした。");

class Searcher : public QThread {
  public:
    // What a request gives: its number, and the rows found or why there are none: the
    // database could not be opened or read (kSearchUnreadable, of kind Database). Called on
    // the thread of `receiver`, never after `receiver` is gone.
    using Done = std::function<void(quint64 request, const common::Result<Result>& found)>;

    // Opens the database at `databasePath` with `password` on the new thread, once.
    Searcher(QString databasePath, QString password, QObject* receiver, Done done);
    ~Searcher() override;  // waits for a running search to end

    // Queues `query` in place of any request not yet started; returns its number.
    quint64 request(const QString& query);

  protected:
    void run() override;

  private:
    const QString path_;
    const QString password_;
    QObject* receiver_;
    Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    QString query_;
    quint64 requested_ = 0;
    bool stop_ = false;
};

}  // namespace search
