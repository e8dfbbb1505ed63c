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

namespace sonorvale {

namespace {

// Workers of queues destroyed from inside finish on their own. The process waits for them
// (briefly) when it exits, so none still runs its last handlers while the libraries it uses
// are torn down. Never freed: a worker may outlast the wait.
struct DetachedWorkers {
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
};

DetachedWorkers& detachedWorkers() {
    static auto* workers = new DetachedWorkers;
    return *workers;
}

void waitForDetachedWorkers() {
    auto& workers = detachedWorkers();
    std::unique_lock lock(workers.mutex);
    workers.finished.wait_for(lock, std::chrono::seconds(2), [&] { return workers.running == 0; });
}

}  // namespace

// Held by the queue and by its worker, so the context outlives a queue destroyed from inside.
struct SerialQueue::Shared {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> keepAlive =
        asio::make_work_guard(context);
    std::atomic<bool> detached{false};
};

SerialQueue::SerialQueue(std::string name)
    : name_(std::move(name)), shared_(std::make_shared<Shared>()) {
    // Thread names are limited to 15 bytes; the tail of the queue name tells them apart.
    std::string threadName = name_.size() > 15 ? name_.substr(name_.size() - 15) : name_;
    worker_ = std::thread([shared = shared_, threadName, queueName = name_] {
        ::pthread_setname_np(::pthread_self(), threadName.c_str());
        for (;;) {
            try {
                shared->context.run();
                break;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s: unexpected error: %s\n", queueName.c_str(), error.what());
            }
        }
        if (shared->detached) {
            auto& workers = detachedWorkers();
            std::lock_guard lock(workers.mutex);
            --workers.running;
            workers.finished.notify_all();
        }
    });
    workerId_ = worker_.get_id();
}

SerialQueue::~SerialQueue() {
    shared_->keepAlive.reset();
    if (isCurrentThread()) {
        // The worker is running the handler that destroys its queue. It goes on with the
        // handlers already due (cancelled operations completing) and ends when none is left.
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit(waitForDetachedWorkers); });
        {
            auto& workers = detachedWorkers();
            std::lock_guard lock(workers.mutex);
            ++workers.running;
        }
        shared_->detached = true;
        worker_.detach();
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
