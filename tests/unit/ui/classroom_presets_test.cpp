/*
 * Checks, through tables of named cases, how a sent text enters a short recent list and how a link
 * is cut down to a label. The list cases run against the real built-in reminders and links, so
 * they also rely on certain entries being among those presets. Each row's name becomes part of the
 * test name, so it has to be unique in its table and made of characters GoogleTest accepts.
 */
#include "core/ui/classroom_presets.hpp"

#include <gtest/gtest.h>

namespace sonorvale {
namespace {

using Strings = std::vector<std::string>;

struct PushCase {
    const char* name;
    Strings recent;
    std::string item;
    Strings expected;
};

class PushRecent : public ::testing::TestWithParam<PushCase> {};

TEST_P(PushRecent, KeepsNewestFirstWithoutPresetsOrRepeats) {
    // The rows that use 请保存当前代码 and 请看黑板 count on both being default reminders; taking either out
    // of the presets makes those rows fail.
    Strings builtIn = ClassroomPresets::valuesOf(ClassroomPresets::defaultReminders);
    EXPECT_EQ(ClassroomPresets::pushRecent(GetParam().recent, GetParam().item, builtIn),
              GetParam().expected);
}

// With a real item or a preset, the old list is trimmed, rid of blanks, presets and repeats, and
// cut to six. A blank item skips that cleaning: " 1" and "1" both stay, spaces included, and only
// the entries after the sixth go. Where spellings differ in case, the new item's spelling replaces
// the old one, and within the old list the first one stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, PushRecent,
    ::testing::Values(
        PushCase{"NewItemGoesFirst", {"a", "b"}, "c", {"c", "a", "b"}},
        PushCase{"ItemIsTrimmed", {}, "  保存作业 \n", {"保存作业"}},
        PushCase{"ExistingItemMovesToFront", {"a", "b", "c"}, "c", {"c", "a", "b"}},
        PushCase{"RepeatIgnoringCase", {"Alpha", "beta"}, "ALPHA", {"ALPHA", "beta"}},
        PushCase{"RepeatIgnoringCaseBeyondAscii", {"ÄRGER", "x"}, "ärger", {"ärger", "x"}},
        PushCase{"PresetIgnoringCaseAndSpaces", {"a", "b"}, "  请保存当前代码 ", {"a", "b"}},
        PushCase{
            "PresetsAndBlanksInOldListDropped", {" 请看黑板", "", "  ", " a "}, "b", {"b", "a"}},
        PushCase{"RepeatsInOldListDropped", {"a", "A", "b", "a"}, "c", {"c", "a", "b"}},
        PushCase{"NeverMoreThanSix",
                 {"1", "2", "3", "4", "5", "6", "7"},
                 "new",
                 {"new", "1", "2", "3", "4", "5"}},
        PushCase{"BlankItemOnlyCutsTheList",
                 {" 1", "1", "2", "3", "4", "5", "6", "7"},
                 " \t",
                 {" 1", "1", "2", "3", "4", "5"}},
        PushCase{"PresetItemKeepsOldListAsCleaned", {" a ", "请看黑板"}, "请看黑板", {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PushRecent, LinkPresetsCompareIgnoringCase) {
    Strings builtIn = ClassroomPresets::valuesOf(ClassroomPresets::defaultUrls);
    EXPECT_EQ(ClassroomPresets::pushRecent(
                  {"https://a.example/"}, " HTTPS://Classroom.Sonorvale.Example/Practice", builtIn),
              Strings{"https://a.example/"});
}

struct LabelCase {
    const char* name;
    std::string text;
    std::string label;
};

class ShortUrlLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ShortUrlLabel, ShowsTheReadablePartOfALink) {
    EXPECT_EQ(ClassroomPresets::shortUrlLabel(GetParam().text), GetParam().label);
}

// Link labels hold at most 22 characters: 23 letters a to w become "…" plus the last 21, c to w.
// Text that is no link is cut at the other end, keeping its first 20 characters and adding "…", so
// such a label can be 21 long.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortUrlLabel,
    ::testing::Values(
        LabelCase{"EmptyPathGivesHost", "https://classroom.sonorvale.example",
                  "classroom.sonorvale.example"},
        LabelCase{"SlashOnlyPathGivesHost", "https://classroom.sonorvale.example/",
                  "classroom.sonorvale.example"},
        LabelCase{"PathWithoutSlashes", "https://classroom.sonorvale.example/lab/esp32/",
                  "lab/esp32"},
        LabelCase{"FragmentAppended", "https://h.example/docs#wiring", "docs#wiring"},
        LabelCase{"FragmentAloneAppended", "https://h.example/#top", "#top"},
        LabelCase{"EmptyFragmentIgnored", "https://h.example/docs#", "docs"},
        LabelCase{"QueryNotShown", "https://h.example/find?q=1", "find"},
        LabelCase{"PercentEscapesDecoded", "https://h.example/%E5%AE%9E%E9%AA%8C", "实验"},
        LabelCase{"TwentyTwoCharactersKept", "https://h.example/abcdefghijklmnopqrstuv",
                  "abcdefghijklmnopqrstuv"},
        LabelCase{"TwentyThreeCharactersShortenedFromTheFront",
                  "https://h.example/abcdefghijklmnopqrstuvw", "…cdefghijklmnopqrstuvw"},
        LabelCase{"ShorteningCountsCharactersNotBytes",
                  "https://h.example/一二三四五六七八九十一二三四五六七八九十一二三",
                  "…三四五六七八九十一二三四五六七八九十一二三"},
        LabelCase{"NotAUrlShortText", "请看黑板", "请看黑板"},
        LabelCase{"NotAUrlTwentyCharactersKept", "abcdefghij klmnopqrs", "abcdefghij klmnopqrs"},
        LabelCase{"NotAUrlLongTextCut", "this is not a link at all", "this is not a link a…"},
        LabelCase{"NoHostGivesWholeText", "file:///", "file:///"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale
