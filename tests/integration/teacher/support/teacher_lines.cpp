/*
 * Stores lines in arrival order under one mutex and wakes waiters on each addition. A wait scans
 * the whole list again at every wake, so a line that came before the call counts too.
 */
#include "tests/integration/teacher/support/teacher_lines.hpp"

namespace sonorvale::testing {

void TeacherLines::add(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    changed_.notify_all();
}

std::optional<std::string> TeacherLines::waitFor(const std::string& prefix, std::size_t skip,
                                                 std::chrono::milliseconds limit) {
    std::optional<std::string> found;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] {
        std::size_t seen = 0;
        for (const auto& line : lines_) {
            // The counter moves only on a matching line: with a skip of 1, the first match
            // compares 0 and the second compares 1 and is taken.
            if (line.starts_with(prefix) && seen++ == skip) {
                found = line;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<std::string> TeacherLines::startingWith(const std::string& prefix) {
    std::vector<std::string> matching;
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.starts_with(prefix)) matching.push_back(line);
    }
    return matching;
}

std::vector<std::string> TeacherLines::all() {
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace sonorvale::testing
