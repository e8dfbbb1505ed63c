/*
 * Checks how the stored preferences are read from a JSON file, changed, and written back, using
 * files in a temporary folder. Reading is lenient: a missing file, broken JSON or a value of the
 * wrong type gives the default instead of an error. The text size also drives a static scale
 * factor shared by all objects in the process, so the fixture resets it after each test. Several
 * tests open a second object on the same path to show that a change reached the disk.
 */
#include "core/ui/tolma_prefs.hpp"

#include <gtest/gtest.h>

#include "core/support/json_fields.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using testing::readFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;
using Appearance = TolmaPrefs::Appearance;
using TextSize = TolmaPrefs::TextSize;

// Every test leaves the process-wide factor at its initial value for the next one.
class TolmaPrefsTest : public ::testing::Test {
  protected:
    // The factor is static, so setting the size on a throwaway object is enough to reset it, and
    // the separate file name leaves the test's own file alone. The folder still exists here, since
    // members are destroyed only after TearDown.
    void TearDown() override { TolmaPrefs(dir / "reset.json").setTextSize(TextSize::large); }
    TempDir dir;
};

TEST_F(TolmaPrefsTest, MissingFileGivesDefaults) {
    TolmaPrefs prefs(dir / "none.json");
    EXPECT_EQ(prefs.appearance(), Appearance::system);
    EXPECT_EQ(prefs.textSize(), TextSize::large);
    EXPECT_TRUE(prefs.minimizeOnPresent());
    EXPECT_EQ(prefs.lastUrl(), "https://classroom.sonorvale.example/");
    EXPECT_EQ(prefs.lastRemind(), "请看黑板");
    EXPECT_TRUE(prefs.recentUrls().empty());
    EXPECT_TRUE(prefs.recentReminds().empty());
    EXPECT_DOUBLE_EQ(TolmaPrefs::scale(), 1.26);
    // Reading alone must not create the file; only a change writes it.
    EXPECT_FALSE(std::filesystem::exists(dir / "none.json"));
}

struct ReadCase {
    const char* name;
    std::string file;
    Appearance appearance;
    TextSize textSize;
    bool minimizeOnPresent;
    std::string lastRemind;
    std::vector<std::string> recentReminds;
    double scale;
};

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class TolmaPrefsRead : public TolmaPrefsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(TolmaPrefsRead, ReadsLenientlyAndSetsTheFactor) {
    writeFile(dir / "prefs.json", GetParam().file);
    TolmaPrefs prefs(dir / "prefs.json");
    EXPECT_EQ(prefs.appearance(), GetParam().appearance);
    EXPECT_EQ(prefs.textSize(), GetParam().textSize);
    EXPECT_EQ(prefs.minimizeOnPresent(), GetParam().minimizeOnPresent);
    EXPECT_EQ(prefs.lastRemind(), GetParam().lastRemind);
    EXPECT_EQ(prefs.recentReminds(), GetParam().recentReminds);
    EXPECT_DOUBLE_EQ(TolmaPrefs::scale(), GetParam().scale);
}

// Each row states the full expected result, so a bad value in one field is also seen to leave the
// others at their defaults. The factor follows the text size: 1.12 for standard, 1.26 for large
// and 1.42 for xlarge. A stored last reminder is trimmed, and one that is blank after trimming
// gives the default text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TolmaPrefsRead,
    ::testing::Values(
        ReadCase{"AllStored",
                 R"({"tolma.appearance": "dark", "tolma.textSize": "xlarge",
                     "tolma.minimizeOnPresent": false, "tolma.lastRemind": " 保存代码 ",
                     "tolma.recentReminds": ["a", "b"]})",
                 Appearance::dark,
                 TextSize::xlarge,
                 false,
                 "保存代码",
                 {"a", "b"},
                 1.42},
        ReadCase{"StandardTextSize",
                 R"({"tolma.textSize": "standard"})",
                 Appearance::system,
                 TextSize::standard,
                 true,
                 "请看黑板",
                 {},
                 1.12},
        ReadCase{"UnknownValuesReadAsDefaults",
                 R"({"tolma.appearance": "sepia", "tolma.textSize": "huge"})",
                 Appearance::system,
                 TextSize::large,
                 true,
                 "请看黑板",
                 {},
                 1.26},
        ReadCase{"WrongTypesReadAsDefaults",
                 R"({"tolma.appearance": 2, "tolma.textSize": ["large"],
                     "tolma.minimizeOnPresent": "no", "tolma.lastRemind": 5,
                     "tolma.recentReminds": "a"})",
                 Appearance::system,
                 TextSize::large,
                 true,
                 "请看黑板",
                 {},
                 1.26},
        ReadCase{"BlankLastRemindFallsBack",
                 R"({"tolma.lastRemind": " \n "})",
                 Appearance::system,
                 TextSize::large,
                 true,
                 "请看黑板",
                 {},
                 1.26},
        ReadCase{
            "NotJson", "{tolma", Appearance::system, TextSize::large, true, "请看黑板", {}, 1.26},
        ReadCase{"NotAnObject",
                 "[1, 2]",
                 Appearance::system,
                 TextSize::large,
                 true,
                 "请看黑板",
                 {},
                 1.26}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TolmaPrefsTest, EveryChangeWritesAllFieldsAndReadsBack) {
    {
        // Nothing has created "sub" yet, so the first setter must make the folder as well as the
        // file.
        TolmaPrefs prefs(dir / "sub" / "prefs.json");
        prefs.setAppearance(Appearance::light);
        prefs.setTextSize(TextSize::standard);
        // The factor changes as soon as the size is set, without a reload.
        EXPECT_DOUBLE_EQ(TolmaPrefs::scale(), 1.12);
        prefs.setMinimizeOnPresent(false);
        prefs.recordSentUrl(" https://a.example/x ");
        prefs.recordSentRemind("停");
    }
    auto stored = JsonFields::parseObject(readFile(dir / "sub" / "prefs.json"));
    ASSERT_TRUE(stored);
    // Seven keys are the two appearance settings, the minimize flag, and a last value and a recent
    // list each for links and reminders.
    EXPECT_EQ(stored->size(), 7u);
    EXPECT_EQ((*stored)["tolma.appearance"], "light");
    EXPECT_EQ((*stored)["tolma.textSize"], "standard");

    // A fresh object knows only what the file holds, so the checks below prove the round trip,
    // with the link stored without its outer spaces.
    TolmaPrefs again(dir / "sub" / "prefs.json");
    EXPECT_EQ(again.appearance(), Appearance::light);
    EXPECT_EQ(again.textSize(), TextSize::standard);
    EXPECT_FALSE(again.minimizeOnPresent());
    EXPECT_EQ(again.lastUrl(), "https://a.example/x");
    EXPECT_EQ(again.recentUrls(), std::vector<std::string>{"https://a.example/x"});
    EXPECT_EQ(again.lastRemind(), "停");
    EXPECT_EQ(again.recentReminds(), std::vector<std::string>{"停"});
}

TEST_F(TolmaPrefsTest, RecordingKeepsPresetsOutOfTheRecentList) {
    TolmaPrefs prefs(dir / "prefs.json");
    prefs.recordSentRemind("记笔记");
    // A preset becomes the last reminder, in trimmed form, but stays out of the recent list, which
    // still holds only 记笔记.
    prefs.recordSentRemind(" 请保存当前代码 ");
    EXPECT_EQ(prefs.lastRemind(), "请保存当前代码");
    EXPECT_EQ(prefs.recentReminds(), std::vector<std::string>{"记笔记"});
    // Recording a blank text changes nothing, unlike setLastRemind, where a blank restores the
    // default.
    prefs.recordSentRemind("   ");
    EXPECT_EQ(prefs.lastRemind(), "请保存当前代码");

    prefs.recordSentUrl("https://classroom.sonorvale.example/materials");
    EXPECT_EQ(prefs.lastUrl(), "https://classroom.sonorvale.example/materials");
    EXPECT_TRUE(prefs.recentUrls().empty());

    prefs.clearRecentReminds();
    // Read through a new object, to show that clearing was written and not just done in memory.
    EXPECT_TRUE(TolmaPrefs(dir / "prefs.json").recentReminds().empty());
}

TEST_F(TolmaPrefsTest, BlankLastValuesRestoreTheDefaults) {
    TolmaPrefs prefs(dir / "prefs.json");
    prefs.setLastUrl("  ");
    prefs.setLastRemind("\t");
    EXPECT_EQ(prefs.lastUrl(), TolmaPrefs::defaultLastUrl);
    EXPECT_EQ(prefs.lastRemind(), TolmaPrefs::defaultLastRemind);
}

TEST_F(TolmaPrefsTest, DefaultPathIsInTheUsersSonorvaleFolder) {
    // Must be set before the path is asked for, so that the answer lies under the temporary folder
    // and not under the real user's configuration.
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    EXPECT_EQ(TolmaPrefs::defaultPath(), dir / "Sonorvale" / "tolma-prefs.json");
}

}  // namespace
}  // namespace sonorvale
