#pragma once
// The time source of the cards' countdowns. Their timers only prompt a look at this clock, so
// a test replaces it and steps time without sleeping.

#include <chrono>
#include <functional>

namespace sonorvale::student {

using CardClock = std::function<std::chrono::steady_clock::time_point()>;

inline CardClock steadyCardClock() {
    return [] {
        return std::chrono::steady_clock::now();
    };
}

}  // namespace sonorvale::student
