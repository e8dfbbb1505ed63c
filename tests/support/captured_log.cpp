/*
 * Copies log messages into lines_ through a sink that captures `this`, so the destructor has to
 * take the sink out again.
 */
#include "tests/support/captured_log.hpp"

#include <algorithm>

namespace sonorvale::testing {

CapturedLog::CapturedLog() {
    Log::setSink([this](Log::Area area, Log::Level level, std::string_view message) {
        std::lock_guard lock(mutex_);
        // The text is copied because a string_view does not own its characters.
        lines_.push_back({area, level, std::string(message)});
    });
}

CapturedLog::~CapturedLog() {
    Log::setSink(nullptr);
}

std::vector<CapturedLog::Line> CapturedLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool CapturedLog::mentions(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::ranges::any_of(
        lines_, [&](const Line& line) { return line.message.find(text) != std::string::npos; });
}

}  // namespace sonorvale::testing
