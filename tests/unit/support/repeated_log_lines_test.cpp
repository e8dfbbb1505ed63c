/*
 * Checks the limiter that keeps repeated log lines from flooding a log. One call decides by the
 * exact line and returns how many copies were held back before it, or nothing if it is to be
 * dropped; the other groups lines by a kind and returns the text to write. Time is passed in with
 * each call, so the tests cross a window without waiting.
 */
#include "core/support/repeated_log_lines.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sonorvale {
namespace {

using namespace std::chrono_literals;

TEST(RepeatedLogLines, AFloodOfOneLineWritesAFewCopiesAndThenTheCount) {
    RepeatedLogLines lines;
    const auto start = RepeatedLogLines::Clock::time_point{} + 1h;
    int written = 0;
    for (int request = 0; request < 4000; ++request) {
        // Tests whether there is a value, not the value itself: an admitted line with 0 held back
        // still counts as written.
        if (lines.admit("teacher 10.0.0.5 asks to pair", start + request * 10ms)) ++written;
    }
    EXPECT_EQ(written, RepeatedLogLines::copiesPerWindow) << "4,000 requests in 40 seconds";
    // The last request came at 39.99 s, inside the first window. At 61 s a new one has begun, and
    // the first line admitted reports all that were dropped; reporting clears the count, so the
    // next one returns 0.
    EXPECT_EQ(lines.admit("teacher 10.0.0.5 asks to pair", start + 61s),
              std::optional<int>(4000 - RepeatedLogLines::copiesPerWindow));
    EXPECT_EQ(lines.admit("teacher 10.0.0.5 asks to pair", start + 62s), std::optional<int>(0));
}

TEST(RepeatedLogLines, LinesOfOneKindShareTheBudgetAndTheNextOneWrittenCarriesTheCount) {
    RepeatedLogLines lines;
    const auto start = RepeatedLogLines::Clock::time_point{} + 1h;
    std::vector<std::string> written;
    for (int seq = 1; seq <= 50; ++seq) {
        auto line = "dropped command display #" + std::to_string(seq);
        // The text differs each time because of its number, so only the kind in the first argument
        // ties these lines to one budget.
        if (auto text = lines.toWrite("unsigned display", line, start + seq * 100ms)) {
            written.push_back(*text);
        }
    }
    EXPECT_EQ(written,
              (std::vector<std::string>{"dropped command display #1", "dropped command display #2",
                                        "dropped command display #3"}));
    EXPECT_EQ(lines.toWrite("replayed command", "a replay", start + 6s), "a replay")
        << "another kind has a budget of its own";
    // 50 lines came and 3 were written, which leaves 47 to report. The note is added to the first
    // line of the new window only.
    EXPECT_EQ(lines.toWrite("unsigned display", "dropped command display #51", start + 70s),
              "dropped command display #51 (47 more like it were not logged)");
    EXPECT_EQ(lines.toWrite("unsigned display", "dropped command display #52", start + 71s),
              "dropped command display #52");
}

TEST(RepeatedLogLines, OtherLinesAreWrittenAndMemoryStaysBounded) {
    RepeatedLogLines lines;
    const auto now = RepeatedLogLines::Clock::time_point{} + 1h;
    for (int copy = 0; copy < 10; ++copy) (void)lines.admit("flood", now);
    // Ten times as many different lines as are remembered push "flood" out of memory, although its
    // window is still running.
    for (std::size_t other = 0; other < 10 * RepeatedLogLines::rememberedLines; ++other) {
        EXPECT_EQ(lines.admit("line " + std::to_string(other), now + 1s), std::optional<int>(0));
    }
    // "flood" was forgotten with the oldest lines: it is written again at once.
    EXPECT_EQ(lines.admit("flood", now + 2s), std::optional<int>(0));
}

}  // namespace
}  // namespace sonorvale
