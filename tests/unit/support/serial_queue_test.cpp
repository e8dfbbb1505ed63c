#include "core/support/serial_queue.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdlib>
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
        queue.post([&, i] {
            if (i == 0) worker = std::this_thread::get_id();
            EXPECT_EQ(std::this_thread::get_id(), worker);
            order.push_back(i);
        });
    }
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
        queue.sync([&] { nested = true; });
        EXPECT_TRUE(nested);
    });
    EXPECT_TRUE(ranOnQueue);
}

TEST(SerialQueue, TimersFireOnTheQueue) {
    SerialQueue queue("sonorvale.test.timer");
    std::atomic<bool> fired{false};
    asio::steady_timer timer(queue.context());
    queue.sync([&] {
        timer.expires_after(std::chrono::milliseconds(20));
        timer.async_wait([&](std::error_code error) {
            if (!error && queue.isCurrentThread()) fired = true;
        });
    });
    for (int i = 0; i < 200 && !fired; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fired);
    queue.sync([&] { timer.cancel(); });
}

TEST(SerialQueue, WorkHoldingADroppedTargetDoesNothing) {
    SerialQueue queue("sonorvale.test.weak");
    testing::ManualMainQueue main;
    auto target = std::make_shared<int>(0);
    std::weak_ptr<int> weak = target;
    int calls = 0;
    auto deliver = [&] {
        main.post([weak, &calls] {
            if (auto alive = weak.lock()) ++*alive, ++calls;
        });
    };
    queue.sync(deliver);
    EXPECT_EQ(main.pump(), 1);
    EXPECT_EQ(calls, 1);
    queue.sync(deliver);
    target.reset();
    EXPECT_EQ(main.pump(), 1);
    EXPECT_EQ(calls, 1);
}

TEST(SerialQueue, MayBeDestroyedFromItsOwnWorker) {
    auto queue = std::make_shared<SerialQueue>("sonorvale.test.self");
    std::atomic<bool> done{false};
    auto* raw = queue.get();
    raw->post([owned = std::move(queue), &done]() mutable {
        owned.reset();
        done = true;
    });
    for (int i = 0; i < 200 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done);
}

// The worker's thread-local objects, such as a library's per-thread state, are destroyed
// before the process ends, even when it ends while that worker is still busy.
struct Farewell {
    ~Farewell() { (void)!::write(STDERR_FILENO, "worker ended", 12); }
};

[[noreturn]] void orphanAQueueAndExit() {
    static std::atomic<bool> orphaned{false};
    auto queue = std::make_shared<SerialQueue>("sonorvale.test.orphan");
    auto* raw = queue.get();
    raw->post([owned = std::move(queue)]() mutable {
        thread_local Farewell farewell;
        (void)&farewell;
        owned.reset();
        orphaned = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    while (!orphaned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::exit(0);
}

TEST(SerialQueue, WorkerOfAQueueDestroyedFromInsideEndsBeforeTheProcessDoes) {
    // A fresh process, not a fork of this one with its own workers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(orphanAQueueAndExit(), ::testing::ExitedWithCode(0), "worker ended");
}

TEST(ManualMainQueue, PumpsWorkPostedFromOtherThreads) {
    testing::ManualMainQueue main;
    std::atomic<int> value{0};
    std::thread other([&] { main.post([&] { value = 7; }); });
    EXPECT_TRUE(main.pumpUntil([&] { return value == 7; }));
    other.join();
}

}  // namespace
}  // namespace sonorvale
