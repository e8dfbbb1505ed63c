#include "core/support/serial_queue.hpp"

#include <pthread.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <vector>

namespace sonorvale {

namespace {

// Workers of queues destroyed from their own worker end by themselves once the handler that
// destroyed the queue returns. They are joined rather than detached: the ended ones whenever
// another is added, and all of them when the process exits, so that none is still ending
// (and freeing the thread state of the libraries it used) while those libraries are torn
// down. Never freed: exit may come while one still runs.
struct OrphanedWorkers {
    struct Orphan {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Orphan> orphans;
};

OrphanedWorkers& orphanedWorkers() {
    static auto* workers = new OrphanedWorkers;
    return *workers;
}

// Joins the orphans that have ended; the caller holds the mutex.
void joinEnded(OrphanedWorkers& workers) {
    std::erase_if(workers.orphans, [](OrphanedWorkers::Orphan& orphan) {
        if (!*orphan.ended) return false;
        orphan.thread.join();
        return true;
    });
}

// Gives the orphans up to two seconds to end; one still running after that is left to the
// end of the process rather than holding up its exit.
void joinOrphansAtExit() {
    auto& workers = orphanedWorkers();
    std::unique_lock lock(workers.mutex);
    workers.changed.wait_for(lock, std::chrono::seconds(2), [&] {
        return std::ranges::all_of(workers.orphans,
                                   [](const auto& orphan) { return orphan.ended->load(); });
    });
    joinEnded(workers);
    for (auto& orphan : workers.orphans) orphan.thread.detach();
    workers.orphans.clear();
}

void adoptOrphan(std::thread thread, std::shared_ptr<std::atomic<bool>> ended) {
    // Registered when the first orphan comes, after the libraries its worker used have
    // registered their own teardown, so that it runs before theirs.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(joinOrphansAtExit); });
    auto& workers = orphanedWorkers();
    std::lock_guard lock(workers.mutex);
    joinEnded(workers);
    workers.orphans.push_back({std::move(thread), std::move(ended)});
}

}  // namespace

// Held by the queue and by its worker, so the context outlives a queue destroyed from inside.
struct SerialQueue::Shared {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> keepAlive =
        asio::make_work_guard(context);
};

SerialQueue::SerialQueue(std::string name)
    : name_(std::move(name)),
      shared_(std::make_shared<Shared>()),
      ended_(std::make_shared<std::atomic<bool>>(false)) {
    // Thread names are limited to 15 bytes; the tail of the queue name tells them apart.
    std::string threadName = name_.size() > 15 ? name_.substr(name_.size() - 15) : name_;
    worker_ = std::thread([shared = shared_, ended = ended_, threadName,
                           queueName = name_]() mutable {
        ::pthread_setname_np(::pthread_self(), threadName.c_str());
        for (;;) {
            try {
                shared->context.run();
                break;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s: unexpected error: %s\n", queueName.c_str(), error.what());
            }
        }
        // A worker whose queue was destroyed from inside holds the last reference: the context
        // and the handlers it never ran go here, on this thread, before it counts as ended.
        shared.reset();
        auto& workers = orphanedWorkers();
        {
            std::lock_guard lock(workers.mutex);
            *ended = true;
        }
        workers.changed.notify_all();
    });
    workerId_ = worker_.get_id();
}

SerialQueue::~SerialQueue() {
    shared_->keepAlive.reset();
    shared_->context.stop();
    if (isCurrentThread()) {
        adoptOrphan(std::move(worker_), std::move(ended_));
    } else {
        worker_.join();
    }
}

asio::io_context& SerialQueue::context() {
    return shared_->context;
}

void SerialQueue::post(std::function<void()> work) {
    asio::post(shared_->context, std::move(work));
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrentThread()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    asio::post(shared_->context, [&] {
        work();
        done.set_value();
    });
    finished.wait();
}

}  // namespace sonorvale
