#pragma once
// The core's diagnostics caught for a test of what reaches the journal: the sink is installed
// while the object lives. Create it before the threads that log start and let it outlive them.

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/log.hpp"

namespace sonorvale::testing {

class CapturedLog {
  public:
    struct Line {
        Log::Area area;
        Log::Level level;
        std::string message;
        bool operator==(const Line&) const = default;
        friend void PrintTo(const Line& line, std::ostream* out) {
            *out << "{area " << static_cast<int>(line.area) << ", level "
                 << static_cast<int>(line.level) << ", \"" << line.message << "\"}";
        }
    };

    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<Line> lines() const;
    // Whether any line caught so far contains `text`.
    bool mentions(std::string_view text) const;

  private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace sonorvale::testing
