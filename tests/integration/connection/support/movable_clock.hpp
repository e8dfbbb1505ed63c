#pragma once
// A time source for a connection that the test moves forward instead of waiting: the steady
// clock plus what the test added so far.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "student/connection/student_connection.hpp"

namespace sonorvale::testing {

class MovableClock {
  public:
    // Tuning whose clock is this one; copies share it.
    StudentConnection::Tuning tuning() const;
    void advance(std::chrono::seconds by);

  private:
    std::shared_ptr<std::atomic<std::int64_t>> offsetSeconds_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
};

}  // namespace sonorvale::testing
