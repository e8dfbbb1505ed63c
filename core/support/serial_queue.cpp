#include "core/support/serial_queue.hpp"

#include <pthread.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>

namespace sonorvale {

// Held by the queue and by its worker, so that a worker left running by a queue destroyed
// from inside never touches freed memory.
struct SerialQueue::Shared {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> keepAlive =
        asio::make_work_guard(context);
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
                return;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s: unexpected error: %s\n", queueName.c_str(), error.what());
            }
        }
    });
    workerId_ = worker_.get_id();
}

SerialQueue::~SerialQueue() {
    shared_->keepAlive.reset();
    shared_->context.stop();
    if (isCurrentThread()) {
#ifndef NDEBUG
        std::fprintf(stderr, "%s: destroyed from its own worker, which cannot join itself\n",
                     name_.c_str());
        std::abort();
#else
        // The worker cannot join itself. It ends once the running handler returns, with the
        // context (and the work never run) kept alive by its own reference.
        std::fprintf(stderr, "%s: destroyed from its own worker; the worker is left to end alone\n",
                     name_.c_str());
        worker_.detach();
        return;
#endif
    }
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
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

}  // namespace sonorvale
