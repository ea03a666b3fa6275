// One synchronisation at a time, in a thread of its own, so the window stays usable while it
// talks to the server: the run has its own connection to the database file, and its result
// comes back to the thread that started it.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

#include "interop/background_run.h"
#include "interop/caldav_sync.h"

namespace interop::caldav {

class BackgroundSync : public QObject {
  public:
    using Done = std::function<void(const Result&)>;
    using Progress = std::function<void(const QString&)>;

    explicit BackgroundSync(QObject* parent = nullptr);
    // Stops a run still going and waits for it (within a second), so no thread outlives the
    // window that owns this.
    ~BackgroundSync() override;

    // Starts a run on the database file at `databasePath`; `done` (and `progress`, and the
    // options' `counted`) are called in this object's thread. The options' `stop` is replaced
    // by this object's own (stop()). False, and nothing started, while a run is going.
    bool start(const QString& databasePath, const Account& account, Done done,
               Progress progress = {}, const Options& options = {});
    bool running() const { return run_.running(); }
    // Asks the run going to stop: it breaks off its request in flight and ends within a
    // second, keeping what the server confirmed; `done` then gets a Result with `stopped`.
    // Nothing when no run goes.
    void stop();
    // Blocks until the run ends (tests, shut-down).
    void wait();

  private:
    std::atomic<bool> stop_{false};
    // After stop_, so that it is destroyed first: it waits for the run, which reads stop_.
    BackgroundRun run_;
};

}  // namespace interop::caldav
