#pragma once
// Keeps a line that a teacher can make the program repeat at will (thousands of pairing
// requests, a flood of refused offers) from filling the journal: within a window the first
// copies of a line are written and the rest only counted; the first copy written after the
// window says how many were left out.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace sonorvale::student {

class RepeatedLogLines {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int copiesPerWindow = 3;
    static constexpr std::chrono::seconds window{60};
    // Lines remembered at once; the oldest are forgotten first.
    static constexpr std::size_t rememberedLines = 64;

    // Whether to write `line` at `now`: nullopt leaves it out; otherwise the number of copies
    // left out since the last one written (0: none).
    std::optional<int> admit(const std::string& line, Clock::time_point now);

  private:
    struct Seen {
        Clock::time_point windowStart;
        int written = 0;
        int leftOut = 0;
    };
    void forgetOldest();

    std::map<std::string, Seen> lines_;
};

}  // namespace sonorvale::student
