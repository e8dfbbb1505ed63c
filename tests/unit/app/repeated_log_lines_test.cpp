/*
 * Passes made-up times to admit, so windows elapse without waiting. An empty result means the line
 * is held back; a number means it is written, and says how many copies were held back before it.
 */
#include "student/app/repeated_log_lines.hpp"

#include <gtest/gtest.h>

namespace sonorvale::student {
namespace {

using namespace std::chrono_literals;

TEST(RepeatedLogLines, AFloodOfOneLineWritesAFewCopiesAndThenTheCount) {
    RepeatedLogLines lines;
    const auto start = RepeatedLogLines::Clock::time_point{} + 1h;
    int written = 0;
    for (int request = 0; request < 4000; ++request) {
        // An optional holding 0 still counts as true, so this counts lines let through, whatever
        // number they carry.
        if (lines.admit("teacher 10.0.0.5 asks to pair", start + request * 10ms)) ++written;
    }
    EXPECT_EQ(written, RepeatedLogLines::copiesPerWindow) << "4,000 requests in 40 seconds";
    EXPECT_EQ(lines.admit("teacher 10.0.0.5 asks to pair", start + 61s),
              std::optional<int>(4000 - RepeatedLogLines::copiesPerWindow));
    // The count was handed over one second earlier, so it starts again from 0.
    EXPECT_EQ(lines.admit("teacher 10.0.0.5 asks to pair", start + 62s), std::optional<int>(0));
}

TEST(RepeatedLogLines, OtherLinesAreWrittenAndMemoryStaysBounded) {
    RepeatedLogLines lines;
    const auto now = RepeatedLogLines::Clock::time_point{} + 1h;
    // Uses up the allowance of this line before the others push it out.
    for (int copy = 0; copy < 10; ++copy) (void)lines.admit("flood", now);
    for (std::size_t other = 0; other < 10 * RepeatedLogLines::rememberedLines; ++other) {
        EXPECT_EQ(lines.admit("line " + std::to_string(other), now + 1s), std::optional<int>(0));
    }
    // "flood" was forgotten with the oldest lines: it is written again at once.
    EXPECT_EQ(lines.admit("flood", now + 2s), std::optional<int>(0));
}

}  // namespace
}  // namespace sonorvale::student
