/*
 * Checks the cleaning, counting and cutting of UTF-8 text. Cleaning for stored values trims and
 * cuts by scalars, while cleaning for display also handles line breaks, marks a cut with an
 * ellipsis and avoids splitting what a reader sees as one character. Lengths therefore come in
 * three units here, bytes, scalars and user-perceived characters, and each test depends on which
 * one a function uses.
 */
#include "core/support/text.hpp"

#include <gtest/gtest.h>

namespace sonorvale {
namespace {

// One row for the cleaning test; `max` counts scalars, neither bytes nor visible characters.
struct CleanCase {
    const char* name;
    std::string input;
    std::size_t max;
    std::string expected;
    friend void PrintTo(const CleanCase& c, std::ostream* out) { *out << c.name; }
};

class TextClean : public ::testing::TestWithParam<CleanCase> {};

TEST_P(TextClean, FollowsTheCleaningRule) {
    const auto& c = GetParam();
    EXPECT_EQ(Text::clean(c.input, c.max), c.expected);
}

// The limit may separate an accent from its letter: two accented letters are four scalars, and a
// limit of 3 keeps the second letter bare. Trimming comes after the cut as well. With a limit of
// 17 the sixteen characters and the space behind them remain, and that space is then removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextClean,
    ::testing::Values(CleanCase{"trims_spaces_and_newlines", " \n 张三 \r\n", 24, "张三"},
                      CleanCase{"drops_tab_inside", " ab\tcd", 24, "abcd"},
                      CleanCase{"drops_format_chars", "a\u200Db\u200Ec", 24, "abc"},
                      CleanCase{"cuts_to_scalars", "abcdefghij", 4, "abcd"},
                      CleanCase{"combining_mark_counts_as_two", "e\u0301e\u0301", 3, "e\u0301e"},
                      CleanCase{"trims_after_cut", "0123456789abcdef tail", 17, "0123456789abcdef"},
                      CleanCase{"ideographic_space_is_trimmed", "\u3000名字\u3000", 24, "名字"},
                      CleanCase{"only_controls", "\x01\x02", 24, ""}),
    [](const auto& info) { return info.param.name; });

// One row for the display test; `lines` decides whether line breaks are kept or become a single
// space.
struct DisplayCase {
    const char* name;
    std::string input;
    Text::Lines lines;
    std::size_t max;
    std::string expected;
    friend void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }
};

class TextForDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(TextForDisplay, RemovesControlsAndReorderingAndCuts) {
    const auto& c = GetParam();
    const std::string shown = Text::cleanForDisplay(c.input, c.lines, c.max);
    EXPECT_EQ(shown, c.expected);
    // These two hold for every row whatever its expected text: malformed input never comes
    // through, and the ellipsis is counted within the limit.
    EXPECT_TRUE(Text::isValidUtf8(shown));
    EXPECT_LE(Text::scalarCount(shown), c.max);
}

constexpr auto one = Text::Lines::one;
constexpr auto several = Text::Lines::several;
// Five scalars: three people and the two joiners (U+200D) between them. Removing the joiners as
// format characters would break it into three pictures.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character

// A cut reserves one scalar for the ellipsis, so 201 letters become 199 and the mark, while
// exactly 200 stay whole. With a limit of 5, "ab" and the family would need 7, so the family goes
// as a whole and "ab…" remains. With a limit of 4, three scalars are left, and the accented letter
// after "ab" would need a fourth, so it is dropped together with its accent. Removed characters do
// not use up the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextForDisplay,
    ::testing::Values(
        DisplayCase{"plain_text_unchanged", "教师机拒绝连接 (v2)", one, 200, "教师机拒绝连接 (v2)"},
        DisplayCase{"terminal_escapes_lose_their_escape", "\x1b[2J\x1b]0;title\x07red", one, 200,
                    "[2J]0;titlered"},
        DisplayCase{"c1_controls_removed", "a\u0085b\u009Bc", several, 200, "abc"},
        DisplayCase{"nul_and_delete_removed", std::string("a\0b\x7F", 4) + "c", one, 200, "abc"},
        DisplayCase{"bidi_overrides_and_isolates_removed",
                    "\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee\u2066f\u2067g\u2068h\u2069i", one, 200,
                    "abcdefghi"},
        DisplayCase{"other_format_characters_kept", family + " ok", one, 200, family + " ok"},
        DisplayCase{"one_line_breaks_become_one_space", "第一行\r\n\n\t第二行\u2028三", one, 200,
                    "第一行 第二行 三"},
        DisplayCase{"one_line_no_space_at_the_ends", "\n\tmiddle\n", one, 200, "middle"},
        DisplayCase{"one_line_no_double_space", "a \nb", one, 200, "a b"},
        DisplayCase{"several_lines_keep_line_feeds", "第一行\r\n第二行\n\n三\tfour\x0B", several,
                    200, "第一行\n第二行\n\n三 four"},
        DisplayCase{"malformed_bytes_replaced", "ok\xff\xc3", one, 200, "ok\uFFFD\uFFFD"},
        DisplayCase{"exactly_the_limit_is_not_cut", std::string(200, 'x'), one, 200,
                    std::string(200, 'x')},
        DisplayCase{"one_more_is_cut_with_an_ellipsis", std::string(201, 'x'), one, 200,
                    std::string(199, 'x') + "…"},
        DisplayCase{"removed_characters_do_not_count", std::string(200, 'x') + "\u202E\x1b", one,
                    200, std::string(200, 'x')},
        DisplayCase{"cut_counts_scalars_of_chinese", std::string("汉字汉字汉字"), one, 4,
                    "汉字汉…"},
        DisplayCase{"cut_never_splits_a_character", "ab" + family + "cd", one, 5, "ab…"},
        DisplayCase{"cut_keeps_an_accent_with_its_letter", "abe\u0301f", one, 4, "ab…"}),
    [](const auto& info) { return info.param.name; });

TEST(Text, DisplayCleaningOfAHugeMessageStopsEarly) {
    std::string zalgo = "a";
    // The letter and its 1,000 accents form one user-perceived character of 1,001 scalars.
    // Dropping it whole would leave nothing but the ellipsis, so here the cut falls between
    // scalars.
    for (int i = 0; i < 1000; ++i) zalgo += "\u0301";
    // 16 << 20 adds 16 MiB behind the part that can be shown.
    const std::string shown = Text::cleanForDisplay(zalgo + std::string(16 << 20, 'x'),
                                                    Text::Lines::one, Text::statusLineLength);
    EXPECT_EQ(Text::scalarCount(shown), Text::statusLineLength);
    EXPECT_TRUE(shown.starts_with("a\u0301")) << "a character too long to keep is cut by scalars";
    EXPECT_TRUE(shown.ends_with("\u0301…"));
}

TEST(Text, AbsentTextCleansToEmpty) {
    EXPECT_EQ(Text::clean(std::nullopt, 10), "");
}

TEST(Text, CountsUserPerceivedCharacters) {
    EXPECT_EQ(Text::graphemeCount(""), 0u);
    EXPECT_EQ(Text::graphemeCount("abc"), 3u);
    EXPECT_EQ(Text::graphemeCount("十二个汉字十二个汉字十二"), 12u);
    // The same text counts as one character here and as two scalars below, because the accent is a
    // scalar of its own.
    EXPECT_EQ(Text::graphemeCount("e\u0301"), 1u);
    EXPECT_EQ(Text::graphemeCount("👩\u200D👩\u200D👧"), 1u);
    EXPECT_EQ(Text::scalarCount("e\u0301"), 2u);
}

TEST(Text, TrimsSpacesAndTabsButNotLineBreaks) {
    // The no-break space (U+00A0) and the ideographic space (U+3000) count as spaces too.
    EXPECT_EQ(Text::trimSpacesAndTabs(" \t\u00A0key\u3000 "), "key");
    EXPECT_EQ(Text::trimSpacesAndTabs("\nkey\n"), "\nkey\n");
}

TEST(Text, Utf8PrefixNeverSplitsACharacter) {
    std::string text = "ab汉字";  // 2 + 3 + 3 bytes
    EXPECT_EQ(Text::utf8PrefixOfAtMost(text, 8), text);
    // Seven bytes would end inside the last character, so the cut moves back to 5 = 2 + 3. A limit
    // of 4 likewise falls back to 2.
    EXPECT_EQ(Text::utf8PrefixOfAtMost(text, 7), "ab汉");
    EXPECT_EQ(Text::utf8PrefixOfAtMost(text, 4), "ab");
    // U+200B is a zero-width format character, not a space, although it is named one.
    EXPECT_TRUE(Text::containsControlOrFormat("a\u200Bb"));
    EXPECT_FALSE(Text::containsControlOrFormat("a b"));
    // 0xC3 announces a two-byte character, and the second byte is absent.
    EXPECT_FALSE(Text::isValidUtf8("\xC3"));
}

}  // namespace
}  // namespace sonorvale
