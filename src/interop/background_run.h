// One piece of work at a time in a thread of its own, so that a window stays usable while it
// talks to a server: the work's result comes back by a queued call to the thread that started
// it, once the work's thread has ended.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <utility>

namespace interop {

class BackgroundRun : public QObject {
  public:
    explicit BackgroundRun(QObject* parent = nullptr);
    // Waits for the work still going; its result is not reported any more.
    ~BackgroundRun() override;

    // Starts `work` (a callable returning its result by value) in a thread of its own; `report`
    // is called with that result in this object's thread after the thread has ended, and may
    // start the next run. False, and nothing started, while a run is going.
    template <typename Work, typename Report>
    bool start(Work work, Report report) {
        if (thread_) return false;
        QPointer<BackgroundRun> self(this);
        thread_ = QThread::create([self, work = std::move(work), report = std::move(report)] {
            auto result = work();
            // The destructor waits for this thread, so the object is still there to post to.
            QMetaObject::invokeMethod(
                self.data(),
                [self, result, report] {
                    if (!self) return;
                    self->wait();
                    report(result);
                },
                Qt::QueuedConnection);
        });
        thread_->start();
        return true;
    }
    bool running() const { return thread_ != nullptr; }
    // Blocks until the work ends (tests, shut-down); its result is still reported.
    void wait();

  private:
    QThread* thread_ = nullptr;
};

}  // namespace interop
