// The windows' background-task helper: what a task posts arrives on the
// owner's thread in order and in few queued calls, an abort reaches the task,
// and a destroyed owner gets nothing more.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "ui/BackgroundTask.h"

using kx::ui::BackgroundTask;

namespace {

// Counts the queued calls the owner's thread takes.
class MetaCallCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Posts ticks until it is aborted; bounded, so a task that never hears of
// the abort still ends (and says so).
bool TickUntilAborted(BackgroundTask& task, std::atomic<int>& ticksPosted, const std::function<void()>& tick) {
    const auto aborted = task.AbortCheck();
    for (int i = 0; i < 20000; ++i) {
        if (aborted()) return true;
        task.Post(tick);
        ++ticksPosted;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

class BackgroundTaskTest : public QObject {
    Q_OBJECT
private slots:
    void updatesAndEndArriveInOrderOnTheOwnersThread();
    void aBurstOfUpdatesTakesOneQueuedCall();
    void abortReachesTheTask_data();
    void abortReachesTheTask();
    void destroyingTheOwnerAbortsAndDeliversNothingMore();
};

void BackgroundTaskTest::updatesAndEndArriveInOrderOnTheOwnersThread() {
    QObject owner;
    BackgroundTask task(&owner);
    constexpr int kUpdates = 3000;
    std::vector<int> seen;
    bool onOwnerThread = true;
    Qt::HANDLE workerThread = nullptr;
    QVERIFY(task.Start(
        [&] {
            workerThread = QThread::currentThreadId();
            for (int i = 0; i < kUpdates; ++i)
                task.Post([&, i] {
                    onOwnerThread = onOwnerThread && QThread::currentThread() == owner.thread();
                    seen.push_back(i);
                });
            return -1;
        },
        [&](int end) {
            onOwnerThread = onOwnerThread && QThread::currentThread() == owner.thread();
            seen.push_back(end);
        }));
    QVERIFY(task.Running());
    QVERIFY(!task.Start([] { return 0; }, [](int) {}));  // one task at a time
    QVERIFY(QTest::qWaitFor([&] { return !task.Running(); }, 30000));
    QVERIFY(workerThread != QThread::currentThreadId());
    QVERIFY(onOwnerThread);
    std::vector<int> expected;
    for (int i = 0; i < kUpdates; ++i) expected.push_back(i);
    expected.push_back(-1);
    QVERIFY(seen == expected);
}

void BackgroundTaskTest::aBurstOfUpdatesTakesOneQueuedCall() {
    QObject owner;
    BackgroundTask task(&owner);
    constexpr int kUpdates = 1000;
    int delivered = 0;
    bool ended = false;
    std::promise<void> posted;
    QVERIFY(task.Start(
        [&] {
            for (int i = 0; i < kUpdates; ++i) task.Post([&] { ++delivered; });
            posted.set_value();
            return 0;
        },
        [&](int) { ended = true; }));
    // The owner's thread is busy while the task posts everything.
    posted.get_future().wait();
    MetaCallCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QVERIFY(QTest::qWaitFor([&] { return ended; }, 30000));
    QCoreApplication::instance()->removeEventFilter(&counter);
    QCOMPARE(delivered, kUpdates);
    // One for the burst; the end may come in a second if the worker was slow
    // to post it.
    QVERIFY2(counter.count <= 2, qPrintable(QString::number(counter.count)));
}

void BackgroundTaskTest::abortReachesTheTask_data() {
    QTest::addColumn<bool>("drop");
    QTest::newRow("an aborted task still delivers") << false;
    QTest::newRow("an aborted task delivers nothing more") << true;
}

void BackgroundTaskTest::abortReachesTheTask() {
    QFETCH(bool, drop);
    QObject owner;
    BackgroundTask task(&owner, drop ? BackgroundTask::AfterAbort::Drop : BackgroundTask::AfterAbort::Deliver);
    std::atomic<int> posted{0};
    std::atomic<bool> reached{false};
    int ticks = 0;
    bool ended = false;
    bool sawAbort = false;
    QVERIFY(task.Start(
                [&] {
                    reached = TickUntilAborted(task, posted, [&] { ++ticks; });
                    return reached.load();
                },
                       [&](bool aborted) {
                           ended = true;
                           sawAbort = aborted;
                       }));
    // Abort with ticks still waiting for the owner's thread.
    while (posted < 3) std::this_thread::yield();
    task.Abort();
    const int ticksAtAbort = ticks;
    QVERIFY(QTest::qWaitFor([&] { return !task.Running(); }, 30000));
    QVERIFY(reached);
    if (drop) {
        QVERIFY(!ended);
        QCOMPARE(ticks, ticksAtAbort);
    } else {
        QVERIFY(ended);
        QVERIFY(sawAbort);
        QCOMPARE(ticks, posted.load());
    }
    // The next task starts with the flag down.
    bool abortedAtStart = true;
    QVERIFY(task.Start([&] { return task.Aborted(); }, [&](bool a) { abortedAtStart = a; }));
    QVERIFY(QTest::qWaitFor([&] { return !task.Running(); }, 30000));
    QVERIFY(!abortedAtStart);
}

void BackgroundTaskTest::destroyingTheOwnerAbortsAndDeliversNothingMore() {
    // A window keeps its task as a member.
    struct Window : QObject {
        BackgroundTask task{this};
    };
    auto window = std::make_unique<Window>();
    auto ticks = std::make_shared<int>(0);
    auto ended = std::make_shared<bool>(false);
    std::atomic<int> posted{0};
    std::atomic<bool> sawAbort{false};
    BackgroundTask& task = window->task;
    QVERIFY(task.Start(
        [&task, &posted, &sawAbort, ticks] {
            sawAbort = TickUntilAborted(task, posted, [ticks] { ++*ticks; });
            return 0;
        },
        [ended](int) { *ended = true; }));
    QVERIFY(QTest::qWaitFor([&] { return *ticks > 0; }, 30000));
    window.reset();
    // The worker has ended by now, having seen the abort.
    QVERIFY(sawAbort);
    const int ticksAtDestruction = *ticks;
    QVERIFY(posted > 0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(*ticks, ticksAtDestruction);
    QVERIFY(!*ended);
}

QTEST_GUILESS_MAIN(BackgroundTaskTest)
#include "BackgroundTaskTest.moc"
