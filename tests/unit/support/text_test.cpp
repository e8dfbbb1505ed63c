#include "core/support/text.hpp"

#include <gtest/gtest.h>

namespace sonorvale {
namespace {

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

TEST(Text, AbsentTextCleansToEmpty) {
    EXPECT_EQ(Text::clean(std::nullopt, 10), "");
}

TEST(Text, CountsUserPerceivedCharacters) {
    EXPECT_EQ(Text::graphemeCount(""), 0u);
    EXPECT_EQ(Text::graphemeCount("abc"), 3u);
    EXPECT_EQ(Text::graphemeCount("十二个汉字十二个汉字十二"), 12u);
    EXPECT_EQ(Text::graphemeCount("e\u0301"), 1u);
    EXPECT_EQ(Text::graphemeCount("👩\u200D👩\u200D👧"), 1u);
    EXPECT_EQ(Text::scalarCount("e\u0301"), 2u);
}

TEST(Text, TrimsSpacesAndTabsButNotLineBreaks) {
    EXPECT_EQ(Text::trimSpacesAndTabs(" \t\u00A0key\u3000 "), "key");
    EXPECT_EQ(Text::trimSpacesAndTabs("\nkey\n"), "\nkey\n");
}

TEST(Text, Utf8PrefixNeverSplitsACharacter) {
    std::string text = "ab汉字";  // 2 + 3 + 3 bytes
    EXPECT_EQ(Text::utf8PrefixOfAtMost(text, 8), text);
    EXPECT_EQ(Text::utf8PrefixOfAtMost(text, 7), "ab汉");
    EXPECT_EQ(Text::utf8PrefixOfAtMost(text, 4), "ab");
    EXPECT_TRUE(Text::containsControlOrFormat("a\u200Bb"));
    EXPECT_FALSE(Text::containsControlOrFormat("a b"));
    EXPECT_FALSE(Text::isValidUtf8("\xC3"));
}

}  // namespace
}  // namespace sonorvale
