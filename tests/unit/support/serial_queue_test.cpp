/*
 * Checks the queue that runs work on one worker thread of its own, including nested calls,
 * exceptions, timers and destruction. Work is posted without waiting or passed to sync, which
 * returns after it has run and hands its exceptions to the caller. The tests use sync as a barrier
 * too: what was posted earlier has finished once it returns. The last tests cover the
 * hand-operated main queue, whose work runs only when a test pumps it.
 */
#include "core/support/serial_queue.hpp"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/manual_main_queue.hpp"

namespace sonorvale {
namespace {

TEST(SerialQueue, RunsPostedWorkInOrderOnOneThread) {
    SerialQueue queue("sonorvale.test.order");
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i) {
        // `i` is copied because it changes with the loop. The other locals are taken by reference,
        // which holds because the sync below returns only after all 100 handlers have run.
        queue.post([&, i] {
            if (i == 0) worker = std::this_thread::get_id();
            EXPECT_EQ(std::this_thread::get_id(), worker);
            order.push_back(i);
        });
    }
    // The empty call waits for everything posted before it, so `order` and `worker` can then be
    // read here without a lock.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, SyncWaitsAndRunsInlineFromItsOwnQueue) {
    SerialQueue queue("sonorvale.test.sync");
    bool ranOnQueue = false;
    queue.sync([&] {
        ranOnQueue = queue.isCurrentThread();
        bool nested = false;
        // Already on the worker, so this has to run in place. Queued instead, it would wait for
        // the handler that is waiting for it.
        queue.sync([&] { nested = true; });
        EXPECT_TRUE(nested);
    });
    EXPECT_TRUE(ranOnQueue);
}

// What `call` threw as a runtime error, or "nothing".
std::string thrownBy(const std::function<void()>& call) {
    // Only runtime errors become text; an exception of another type passes through and fails the
    // test.
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "nothing";
}

TEST(SerialQueue, SyncRethrowsWhatTheWorkThrowsAndTheQueueGoesOn) {
    SerialQueue queue("sonorvale.test.throw");
    const auto failing = [] {
        throw std::runtime_error("disk full");
    };
    EXPECT_EQ(thrownBy([&] { queue.sync(failing); }), "disk full");
    // Inline on the queue first, then across to the caller.
    EXPECT_EQ(thrownBy([&] { queue.sync([&] { queue.sync(failing); }); }), "disk full");
    bool ranAfter = false;
    queue.sync([&] { ranAfter = true; });
    EXPECT_TRUE(ranAfter);
}

// Destroys a queue from a handler running on it and returns once that handler has gone on
// past the destruction.
void destroyFromItsOwnWorker() {
    auto* queue = new SerialQueue("sonorvale.test.self");
    auto destroyed = std::make_shared<std::promise<void>>();
    auto finished = destroyed->get_future();
    // The handler shares ownership of the promise, which therefore outlives this function's own
    // pointer to it. Setting it after the delete proves that the handler went on running.
    queue->post([queue, destroyed] {
        delete queue;
        destroyed->set_value();
    });
    finished.wait();
}

#ifndef NDEBUG
TEST(SerialQueueDeathTest, DestroyedFromItsOwnWorkerAbortsADebugBuild) {
    // This style starts the test program afresh for the child process instead of only forking,
    // which matters because other tests may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(destroyFromItsOwnWorker(), "sonorvale.test.self: destroyed from its own worker");
}
#else
TEST(SerialQueue, DestroyedFromItsOwnWorkerLeavesAReleaseBuildRunning) {
    // Returning at all is the first check: the wait inside ends only if the handler survives
    // deleting its own queue. The second queue then shows that the process still works.
    destroyFromItsOwnWorker();
    SerialQueue other("sonorvale.test.other");
    bool ran = false;
    other.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}
#endif

TEST(SerialQueue, TimersFireOnTheQueue) {
    SerialQueue queue("sonorvale.test.timer");
    std::promise<bool> fired;
    auto firedOnQueue = fired.get_future();
    // Declared after the queue, so it is destroyed while the queue's context still exists.
    asio::steady_timer timer(queue.context());
    // The timer is armed on the worker, the thread that also runs its handler, so it is not
    // touched by two threads at once.
    queue.sync([&] {
        timer.expires_after(std::chrono::milliseconds(20));
        timer.async_wait(
            [&](std::error_code error) { fired.set_value(!error && queue.isCurrentThread()); });
    });
    // The limit only guards against a hang.
    ASSERT_EQ(firedOnQueue.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(firedOnQueue.get());
}

TEST(SerialQueue, WorkHoldingADroppedTargetDoesNothing) {
    SerialQueue queue("sonorvale.test.weak");
    testing::ManualMainQueue main;
    auto target = std::make_shared<int>(0);
    std::weak_ptr<int> weak = target;
    int calls = 0;
    auto deliver = [&] {
        // Only a weak pointer travels with the work, so waiting in the main queue does not keep
        // the target alive.
        main.post([weak, &calls] {
            if (auto alive = weak.lock()) ++*alive, ++calls;
        });
    };
    queue.sync(deliver);
    EXPECT_EQ(main.pump(), 1);
    EXPECT_EQ(calls, 1);
    queue.sync(deliver);
    target.reset();
    // The work is still taken out and run, hence 1, but the lock fails and the call count stays at
    // 1.
    EXPECT_EQ(main.pump(), 1);
    EXPECT_EQ(calls, 1);
}

TEST(ManualMainQueue, PumpsWorkPostedFromOtherThreads) {
    testing::ManualMainQueue main;
    std::atomic<int> value{0};
    std::thread other([&] { main.post([&] { value = 7; }); });
    // The value is set only while this thread pumps; the other thread merely posts. The atomic
    // also covers the read in the condition.
    EXPECT_TRUE(main.pumpUntil([&] { return value == 7; }));
    // A std::thread that is still joinable when destroyed ends the program.
    other.join();
}

}  // namespace
}  // namespace sonorvale
