#pragma once
// Keeps a line that a teacher can make the program repeat at will (thousands of pairing
// requests, a flood of refused offers or dropped commands) from filling the journal: within a
// window the first copies of a kind of line are written and the rest only counted; the first
// copy written after the window says how many were left out. Not thread-safe: each owner
// keeps its own on its thread.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace sonorvale {

class RepeatedLogLines {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int copiesPerWindow = 3;
    static constexpr std::chrono::seconds window{60};
    // Kinds remembered at once; the oldest are forgotten first.
    static constexpr std::size_t rememberedLines = 64;

    // Whether to write a line of kind `kind` (the line itself, or a name for lines that differ
    // only in their details) at `now`: nullopt leaves it out; otherwise the number of copies
    // left out since the last one written (0: none).
    std::optional<int> admit(const std::string& kind, Clock::time_point now);

    // `line` as it is to be written, followed by the number left out before it when there
    // were any; nothing while lines of kind `kind` are left out.
    std::optional<std::string> toWrite(const std::string& kind, std::string line,
                                       Clock::time_point now);

  private:
    struct Seen {
        Clock::time_point windowStart;
        int written = 0;
        int leftOut = 0;
    };
    void forgetOldest();

    std::map<std::string, Seen> lines_;
};

}  // namespace sonorvale
