#include "core/support/serial_queue.hpp"

#include <pthread.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

namespace sonorvale {

namespace {

// Workers of queues destroyed from inside finish on their own. They are kept here, not
// detached, and joined when the process exits, so none is still ending (and freeing its
// OpenSSL thread state) while the libraries it used are torn down. Never freed: exit may
// come while one still runs.
struct OrphanedWorkers {
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> workers;
};

OrphanedWorkers& orphanedWorkers() {
    static auto* orphans = new OrphanedWorkers;
    return *orphans;
}

// Waits up to two seconds for the orphaned workers to finish and joins those that have; one
// that is stuck is left to the end of the process.
void joinOrphanedWorkers() {
    auto& orphans = orphanedWorkers();
    std::unique_lock lock(orphans.mutex);
    orphans.finished.wait_for(lock, std::chrono::seconds(2), [&] {
        for (const auto& [thread, done] : orphans.workers) {
            if (!*done) return false;
        }
        return true;
    });
    for (auto& [thread, done] : orphans.workers) {
        if (*done) {
            thread.join();
        } else {
            thread.detach();
        }
    }
    orphans.workers.clear();
}

}  // namespace

// Held by the queue and by its worker, so the context outlives a queue destroyed from inside.
struct SerialQueue::Shared {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> keepAlive =
        asio::make_work_guard(context);
    // Set when the worker has nothing left to run; read by the exit handler for orphans.
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

SerialQueue::SerialQueue(std::string name)
    : name_(std::move(name)), shared_(std::make_shared<Shared>()) {
    // Thread names are limited to 15 bytes; the tail of the queue name tells them apart.
    std::string threadName = name_.size() > 15 ? name_.substr(name_.size() - 15) : name_;
    worker_ = std::thread([shared = shared_, threadName, queueName = name_]() mutable {
        ::pthread_setname_np(::pthread_self(), threadName.c_str());
        for (;;) {
            try {
                shared->context.run();
                break;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s: unexpected error: %s\n", queueName.c_str(), error.what());
            }
        }
        // An orphaned worker holds the last reference: the context and the handlers still in it
        // (with their TLS streams) go now, on this thread.
        auto finished = shared->finished;
        shared.reset();
        auto& orphans = orphanedWorkers();
        std::lock_guard lock(orphans.mutex);
        *finished = true;
        orphans.finished.notify_all();
    });
    workerId_ = worker_.get_id();
}

SerialQueue::~SerialQueue() {
    shared_->keepAlive.reset();
    if (isCurrentThread()) {
        // The worker is running the handler that destroys its queue. It goes on with the
        // handlers already due (cancelled operations completing) and ends when none is left.
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit(joinOrphanedWorkers); });
        auto& orphans = orphanedWorkers();
        std::lock_guard lock(orphans.mutex);
        // Earlier orphans that are done are joined now, so a long run of reconnects does not
        // pile up ended threads.
        std::erase_if(orphans.workers, [](auto& orphan) {
            if (!*orphan.second) return false;
            orphan.first.join();
            return true;
        });
        orphans.workers.emplace_back(std::move(worker_), shared_->finished);
        return;
    }
    shared_->context.stop();
    worker_.join();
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
