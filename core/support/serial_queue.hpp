#pragma once
// A serial work queue: one worker thread running an asio::io_context. Each object's state
// belongs to exactly one queue; timers and sockets are bound to its context.

#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace sonorvale {

class SerialQueue {
  public:
    explicit SerialQueue(std::string name);
    // Stops the worker after the handler it is running and joins it; work still queued is
    // dropped. Never from the queue's own worker: the owner of a queue destroys everything
    // whose handlers run on it first, and then the queue from another thread. Done from the
    // worker all the same (a programming error), a debug build aborts with a line on stderr;
    // a release build says so on stderr and leaves the worker to end by itself, unjoined.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return name_; }
    asio::io_context& context();

    void post(std::function<void()> work);

    // Runs `work` on the queue and waits for it; an exception `work` throws is rethrown here.
    // Called from the queue itself it runs the work inline rather than waiting for ever.
    void sync(const std::function<void()>& work);

    bool isCurrentThread() const { return std::this_thread::get_id() == workerId_; }

  private:
    struct Shared;
    std::string name_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    std::thread::id workerId_;
};

}  // namespace sonorvale
