/*
 * Counts down the pictures between comparisons: found() sets the count from the share of the
 * picture that changed, and compareNext() uses it up.
 */
#include "student/video/damage_schedule.hpp"

#include <algorithm>
#include <cstdint>

namespace sonorvale::student {

bool DamageSchedule::compareNext() {
    if (skipping_ == 0) return true;
    --skipping_;
    return false;
}

void DamageSchedule::found(const QRegion& changed, QSize size) {
    const std::int64_t whole = static_cast<std::int64_t>(size.width()) * size.height();
    std::int64_t area = 0;
    // The rectangles of a region never overlap.
    for (const QRect& rect : changed)
        area += static_cast<std::int64_t>(rect.width()) * rect.height();
    if (whole <= 0 || static_cast<double>(area) < wholeShare * static_cast<double>(whole)) {
        pause_ = 0;
        return;
    }
    // Findings above the share in a row give pauses of 1, 2, 4, 8 and then 15, since 16 is capped.
    pause_ = std::min(pause_ == 0 ? 1 : 2 * pause_, maxPause);
    skipping_ = pause_;
}

}  // namespace sonorvale::student
