#include "tests/integration/connection/support/event_log.hpp"

namespace sonorvale::testing {

void EventLog::add(Event event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    changed_.notify_all();
}

std::vector<EventLog::Event> EventLog::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

}  // namespace sonorvale::testing
