#pragma once
// A teacher's pending request to pair, as the application's pairing prompt needs it, and the
// outcome of one code the student typed for it.

#include <chrono>
#include <string>

namespace sonorvale {

struct PairRequestInfo {
    std::string pairId;
    std::string teacherName;  // cleaned, at most 24 characters
    std::string host;
    std::string teacherKey;  // the key that becomes trusted on success
    std::chrono::steady_clock::time_point expiresAt;

    bool operator==(const PairRequestInfo&) const = default;
};

struct PairOutcome {
    enum class Kind { wrongCode, success, locked, expired, saveFailed };

    Kind kind = Kind::expired;
    int remainingAttempts = 0;  // 1-4 for wrongCode, else 0

    static PairOutcome wrongCode(int remaining) { return {Kind::wrongCode, remaining}; }
    static PairOutcome success() { return {Kind::success, 0}; }
    static PairOutcome locked() { return {Kind::locked, 0}; }
    static PairOutcome expired() { return {Kind::expired, 0}; }
    static PairOutcome saveFailed() { return {Kind::saveFailed, 0}; }

    bool operator==(const PairOutcome&) const = default;
};

}  // namespace sonorvale
