/*
 * Counts copies of each line in a map, with one fixed time window per line.
 */
#include "student/app/repeated_log_lines.hpp"

#include <algorithm>

namespace sonorvale::student {

std::optional<int> RepeatedLogLines::admit(const std::string& line, Clock::time_point now) {
    auto found = lines_.find(line);
    if (found == lines_.end()) {
        if (lines_.size() >= rememberedLines) forgetOldest();
        lines_.emplace(line, Seen{now, 1, 0});
        return 0;
    }
    Seen& seen = found->second;
    // Five calls within a window give 0, 0, 0, nullopt, nullopt; the first call 60 seconds or more
    // after windowStart gives 2 and opens a new window.
    if (now - seen.windowStart >= window) {
        const int leftOut = seen.leftOut;
        seen = Seen{now, 1, 0};
        return leftOut;
    }
    if (seen.written < copiesPerWindow) {
        ++seen.written;
        return 0;
    }
    ++seen.leftOut;
    return std::nullopt;
}

void RepeatedLogLines::forgetOldest() {
    // Forgetting a line also drops its leftOut count.
    auto oldest = std::ranges::min_element(
        lines_, {}, [](const auto& entry) { return entry.second.windowStart; });
    if (oldest != lines_.end()) lines_.erase(oldest);
}

}  // namespace sonorvale::student
