/*
 * Adds a shared, atomic offset to the steady clock; the lambda holds the offset by shared pointer,
 * so advance() also moves clocks already handed out, even on other threads.
 */
#include "tests/integration/connection/support/movable_clock.hpp"

namespace sonorvale::testing {

StudentConnection::Tuning MovableClock::tuning() const {
    return {.now = [offset = offsetSeconds_] {
        return std::chrono::steady_clock::now() + std::chrono::seconds(offset->load());
    }};
}

void MovableClock::advance(std::chrono::seconds by) {
    *offsetSeconds_ += by.count();
}

}  // namespace sonorvale::testing
