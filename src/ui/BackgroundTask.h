// Work off a window's thread: a task on a worker thread of its own, an abort
// flag the task reads, and an ordered channel back to the window's thread.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class QObject;

namespace kx::ui {

// One task at a time. What the task posts, and at last its end, runs on the
// owner's thread in the order it was posted; whatever piles up between two
// turns of the event loop costs one queued call, so a fast task does not
// flood the event loop. A window keeps its BackgroundTask as a member:
// destroying it aborts the task, waits for the worker and drops what was not
// delivered yet, so nothing reaches a window that is gone.
class BackgroundTask {
public:
    // What an aborted task still delivers.
    enum class AfterAbort {
        Deliver,  // its updates and its end: the window waits for the end
        Drop,     // nothing: nobody waits for its answer any more
    };

    explicit BackgroundTask(QObject* owner, AfterAbort afterAbort = AfterAbort::Deliver);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Runs `work()` on a worker thread and then `done(result)` on the owner's
    // thread, behind every update posted before it. Refused (false) while a
    // task is running.
    template <class Work, class Done>
    [[nodiscard]] bool Start(Work work, Done done) {
        return StartTask([work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
            auto result = work();
            return [done, result = std::move(result)]() mutable { done(result); };
        });
    }

    // From any thread: runs `update` on the owner's thread after everything
    // posted before it.
    void Post(std::function<void()> update);

    // Asks the running task to stop; the task sees it through its abort check.
    void Abort() { abort_ = true; }
    bool Aborted() const { return abort_.load(); }
    // The abort check to hand to the core; valid while this object lives.
    std::function<bool()> AbortCheck() const {
        return [this] { return abort_.load(); };
    }

    // From Start until the task's end has been delivered (or Stop).
    bool Running() const { return running_; }

    // Aborts the task, waits for its worker and drops what it has not
    // delivered, its end too.
    void Stop();

private:
    bool StartTask(std::function<std::function<void()>()> task);
    void Enqueue(std::function<void()> item);
    void Drain();
    void Ended(const std::function<void()>& done);
    bool Dropping() const { return afterAbort_ == AfterAbort::Drop && abort_.load(); }

    std::unique_ptr<QObject> receiver_;  // lives on the owner's thread; deliveries go through it
    const AfterAbort afterAbort_;
    std::atomic<bool> abort_{false};
    bool running_ = false;
    std::thread worker_;

    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool woken_ = false;  // a Drain is queued or running
};

}  // namespace kx::ui
