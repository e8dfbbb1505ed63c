#pragma once
// A clock for the cards' countdowns that moves only when a test says so.

#include <chrono>

#include "student/screens/cards/card_clock.hpp"

namespace sonorvale::testing {

struct FakeCardClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};

    student::CardClock clock() {
        return [this] {
            return now;
        };
    }
    void advanceTo(double seconds) {
        now = std::chrono::steady_clock::time_point(std::chrono::hours(1)) +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  std::chrono::duration<double>(seconds));
    }
};

}  // namespace sonorvale::testing
