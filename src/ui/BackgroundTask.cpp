#include "ui/BackgroundTask.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace kx::ui {

BackgroundTask::BackgroundTask(QObject* owner, AfterAbort afterAbort)
    : receiver_(std::make_unique<QObject>()), afterAbort_(afterAbort) {
    // Deliveries run on the owner's thread, whichever thread made this.
    if (owner && owner->thread() != receiver_->thread()) receiver_->moveToThread(owner->thread());
}

BackgroundTask::~BackgroundTask() {
    // The worker posts through receiver_; it must be gone before receiver_
    // is, and with receiver_ go the queued calls still waiting for it.
    Stop();
}

bool BackgroundTask::StartTask(std::function<std::function<void()>()> task) {
    if (running_) return false;
    // The last task's worker posted its end as its last act; it has ended.
    if (worker_.joinable()) worker_.join();
    abort_ = false;
    running_ = true;
    try {
        worker_ = std::thread([this, task = std::move(task)] {
            std::function<void()> done = task();
            Enqueue([this, done = std::move(done)] { Ended(done); });
        });
    } catch (...) {
        running_ = false;
        throw;
    }
    return true;
}

void BackgroundTask::Post(std::function<void()> update) {
    if (afterAbort_ == AfterAbort::Drop) {
        // Checked when it is delivered: an abort may come in between.
        Enqueue([this, update = std::move(update)] {
            if (!Dropping()) update();
        });
        return;
    }
    Enqueue(std::move(update));
}

void BackgroundTask::Enqueue(std::function<void()> item) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(item));
        wake = !woken_;
        woken_ = true;
    }
    if (wake) QMetaObject::invokeMethod(receiver_.get(), [this] { Drain(); }, Qt::QueuedConnection);
}

void BackgroundTask::Drain() {
    const QPointer<QObject> alive(receiver_.get());
    for (;;) {
        // One at a time, so an update that opens a modal dialog does not let
        // later updates overtake the ones still waiting here.
        std::function<void()> item;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                woken_ = false;
                return;
            }
            item = std::move(pending_.front());
            pending_.pop_front();
        }
        item();
        // The update may have closed its window and destroyed this with it.
        if (!alive) return;
    }
}

void BackgroundTask::Ended(const std::function<void()>& done) {
    // Posting this was the worker's last act.
    if (worker_.joinable()) worker_.join();
    running_ = false;
    if (!Dropping()) done();
}

void BackgroundTask::Stop() {
    abort_ = true;
    if (worker_.joinable()) worker_.join();
    running_ = false;
    std::lock_guard lock(mutex_);
    pending_.clear();
}

}  // namespace kx::ui
