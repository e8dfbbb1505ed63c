#pragma once
// The main queue of the program: work posted from any thread runs in the Qt event loop.

#include <QObject>

#include "core/support/main_queue.hpp"

namespace sonorvale::student {

// Created on the main thread. Work still queued when the queue goes is dropped with it.
class QtMainQueue : public MainQueue {
  public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void post(std::function<void()> work) override;

  private:
    // Work is posted to this object rather than to the application: Qt drops the pending
    // events of an object it deletes outside its event-list lock, so dropped work may own
    // widgets (a display layer), which the application's own teardown could not destroy.
    QObject* receiver_;
};

}  // namespace sonorvale::student
