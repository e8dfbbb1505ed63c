#pragma once
// Collects a connection's events as they are raised on its queue, so a test can wait for
// one and then look at all of them in order.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "student/connection/student_connection.hpp"

namespace sonorvale::testing {

// A one-line rendering for comparisons in tests, e.g. "note: 本机已禁止远程关机/重启。".
std::string describe(const StudentConnection::Event& event);

class EventLog {
  public:
    using Event = StudentConnection::Event;

    void add(Event event);
    std::vector<Event> events();
    // Every event rendered by `describe`, in order.
    std::vector<std::string> described();

    // The first event of type T, once there is one.
    template <class T>
    std::optional<T> waitFor(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return nth<T>(0, limit);
    }
    // The n-th (from 0) event of type T, once there is one.
    template <class T>
    std::optional<T> nth(std::size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        std::optional<T> found;
        changed_.wait_for(lock, limit, [&] {
            std::size_t seen = 0;
            for (const auto& event : events_) {
                if (const T* typed = std::get_if<T>(&event); typed && seen++ == n) {
                    found = *typed;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    template <class T>
    std::size_t count() {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& event : events_) n += std::holds_alternative<T>(event) ? 1 : 0;
        return n;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

}  // namespace sonorvale::testing
