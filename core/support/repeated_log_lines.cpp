/*
 * Limits repeated log lines with one counter record per kind. A window opens with the first copy
 * of a kind and does not slide as further copies arrive.
 */
#include "core/support/repeated_log_lines.hpp"

#include <algorithm>

namespace sonorvale {

std::optional<int> RepeatedLogLines::admit(const std::string& kind, Clock::time_point now) {
    auto found = lines_.find(kind);
    if (found == lines_.end()) {
        // Makes room before inserting. A forgotten kind loses its count of left-out copies and
        // starts afresh when it returns.
        if (lines_.size() >= rememberedLines) forgetOldest();
        lines_.emplace(kind, Seen{now, 1, 0});
        return 0;
    }
    Seen& seen = found->second;
    // Of 10 copies in one window 3 are written; the next copy after 60 seconds returns 7.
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

std::optional<std::string> RepeatedLogLines::toWrite(const std::string& kind, std::string line,
                                                     Clock::time_point now) {
    auto leftOut = admit(kind, now);
    if (!leftOut) return std::nullopt;
    if (*leftOut > 0) line += " (" + std::to_string(*leftOut) + " more like it were not logged)";
    return line;
}

void RepeatedLogLines::forgetOldest() {
    auto oldest = std::ranges::min_element(
        lines_, {}, [](const auto& entry) { return entry.second.windowStart; });
    if (oldest != lines_.end()) lines_.erase(oldest);
}

}  // namespace sonorvale
