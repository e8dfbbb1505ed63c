/*
 * Checks the student's stored record: how its texts are cleaned, how the file is read and written,
 * where it lies by default, and how the label for display is built. Cleaning is the common step:
 * the constructor, loading, saving and the label all apply it, so untidy input gives the same
 * texts on every path. Reading is all or nothing, and a file that cannot be used gives the empty
 * profile instead of an error. Saving reports a failure only in the log.
 */
#include "core/config/student_profile.hpp"

#include <gtest/gtest.h>

#include "core/support/json_fields.hpp"
#include "core/support/user_dirs.hpp"
#include "tests/support/captured_log.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using testing::readFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// Thirty letters, six more than the 24 that a student name keeps.
const std::string letters30 = "abcdefghijklmnopqrstuvwxyzABCD";

struct CleanCase {
    const char* name;
    std::optional<std::string> text;
    // Counted in Unicode scalars, not in bytes or visible characters.
    std::size_t max;
    std::string cleaned;
};

class StudentProfileClean : public ::testing::TestWithParam<CleanCase> {};

TEST_P(StudentProfileClean, TrimsDropsControlsAndCuts) {
    EXPECT_EQ(StudentProfile::clean(GetParam().text, GetParam().max), GetParam().cleaned);
}

// The order of steps shows in the results. Blanks at the ends and control characters go before
// counting, so the tab takes none of the 24 places. Trimming runs again after the cut: 16 places
// of "123456789012345 more" end in a space, which leaves 15 digits. Two accented letters are four
// scalars, so a limit of 3 keeps the first whole and the second without its accent.
INSTANTIATE_TEST_SUITE_P(
    Cases, StudentProfileClean,
    ::testing::Values(
        CleanCase{"Absent", std::nullopt, 24, ""},
        CleanCase{"SpaceAndTabDropBeforeCounting", " abc\tdefghijklmnopqrstuvwxyzABCD", 24,
                  "abcdefghijklmnopqrstuvwx"},
        CleanCase{"SeatCutTo16", "12345678901234567", 16, "1234567890123456"},
        CleanCase{"CutExposingASpaceIsTrimmed", "123456789012345 more", 16, "123456789012345"},
        CleanCase{"FormatCharactersRemoved", "A\u200bB\u202eC", 24, "ABC"},
        CleanCase{"CombiningMarkCountsAsTwoScalars", "e\u0301e\u0301", 3, "e\u0301e"},
        CleanCase{"LineBreaksAroundTrimmed", "\n 小明 \r\n", 24, "小明"}),
    [](const auto& info) { return std::string(info.param.name); });

// The constructor applies a limit of 24 to the name and 16 to the seat; the choice about automatic
// start passes through unchanged.
TEST(StudentProfile, ConstructorCleansBothTexts) {
    StudentProfile profile(" " + letters30, "12345678901234567", true);
    EXPECT_EQ(profile.StudentName, letters30.substr(0, 24));
    EXPECT_EQ(profile.SeatNumber, "1234567890123456");
    EXPECT_EQ(profile.AutoStartEnabled, true);
}

struct ProfileLoadCase {
    const char* name;
    std::string file;
    // Built with the cleaning constructor, so it already has the form that a loaded record should
    // have.
    StudentProfile expected;
};

class StudentProfileLoad : public ::testing::TestWithParam<ProfileLoadCase> {};

TEST_P(StudentProfileLoad, ReadsWholeRecordsOrNothing) {
    TempDir dir;
    writeFile(dir / "profile.json", GetParam().file);
    EXPECT_EQ(StudentProfile::load(dir / "profile.json"), GetParam().expected);
}

// Both texts have to be present as strings under their exact keys; if one is missing or has
// another type, the other is dropped too. The choice may be absent or null, which means not made
// yet, but a value of another type makes the whole record unusable.
INSTANTIATE_TEST_SUITE_P(
    Cases, StudentProfileLoad,
    ::testing::Values(
        ProfileLoadCase{"Complete",
                        R"({"StudentName": "小明", "SeatNumber": "12", "AutoStartEnabled": false})",
                        StudentProfile("小明", "12", false)},
        ProfileLoadCase{"WithoutChoice", R"({"StudentName": "", "SeatNumber": "A3"})",
                        StudentProfile("", "A3")},
        ProfileLoadCase{"NullChoiceIsAbsent",
                        R"({"StudentName": "a", "SeatNumber": "1", "AutoStartEnabled": null})",
                        StudentProfile("a", "1")},
        ProfileLoadCase{
            "LongTextsAreCleaned",
            R"({"StudentName": " abc\tdefghijklmnopqrstuvwxyzABCD", "SeatNumber": "1"})",
            StudentProfile("abcdefghijklmnopqrstuvwx", "1")},
        ProfileLoadCase{"SeatNumberMissing", R"({"StudentName": "小明"})", StudentProfile()},
        ProfileLoadCase{"SeatNumberNotText", R"({"StudentName": "小明", "SeatNumber": 12})",
                        StudentProfile()},
        ProfileLoadCase{"ChoiceNotBoolean",
                        R"({"StudentName": "a", "SeatNumber": "1", "AutoStartEnabled": "yes"})",
                        StudentProfile()},
        ProfileLoadCase{"KeysAreExact", R"({"studentname": "a", "seatnumber": "1"})",
                        StudentProfile()},
        ProfileLoadCase{"NotJson", "{", StudentProfile()},
        ProfileLoadCase{"NotAnObject", "[]", StudentProfile()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StudentProfile, MissingFileIsTheEmptyProfile) {
    TempDir dir;
    EXPECT_EQ(StudentProfile::load(dir / "none.json"), StudentProfile());
}

// Also shows that saving creates the missing "Sonorvale" folder and cleans the caller's object in
// place, not just the text in the file.
TEST(StudentProfile, SaveWritesTheChoiceOnlyOnceMade) {
    TempDir dir;
    auto path = dir / "Sonorvale" / "student-profile.json";
    StudentProfile profile;
    profile.StudentName = "  小明\u200b ";
    profile.SeatNumber = "12";
    profile.save(path);
    EXPECT_EQ(profile.StudentName, "小明");
    // The exact bytes: keys in alphabetical order, an indent of two spaces, a final newline, and
    // no entry for a choice that has not been made.
    EXPECT_EQ(readFile(path), "{\n  \"SeatNumber\": \"12\",\n  \"StudentName\": \"小明\"\n}\n");

    // A choice of false differs from no choice, so it has to be written and come back from the
    // file.
    profile.AutoStartEnabled = false;
    profile.save(path);
    EXPECT_EQ(Json::parse(readFile(path))["AutoStartEnabled"], false);
    EXPECT_EQ(StudentProfile::load(path), profile);
}

// An ordinary file stands where the folder should be, so the write cannot succeed. The record in
// memory is still cleaned, from " 7 " to "7".
TEST(StudentProfile, FailedSaveKeepsTheChangedRecordAndIsLogged) {
    TempDir dir;
    writeFile(dir / "blocked", "");
    StudentProfile profile;
    profile.SeatNumber = " 7 ";
    // Has to exist before the save, or the line logged by it would be missed.
    testing::CapturedLog journal;
    profile.save(dir / "blocked" / "profile.json");
    EXPECT_EQ(profile.SeatNumber, "7");
    auto lines = journal.lines();
    // Stops the test here if the count is wrong, since the checks below index the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].area, Log::Area::config);
    EXPECT_TRUE(lines[0].message.starts_with("student profile not saved to " +
                                             (dir / "blocked" / "profile.json").string() + ": "))
        << lines[0].message;
}

TEST(StudentProfile, DefaultLocationHonoursANonEmptyVariable) {
    TempDir dir;
    ScopedEnv home("XDG_CONFIG_HOME", dir.path().string());
    {
        // An empty variable counts as unset, so the path falls back to the configuration folder.
        // The inner block ends this setting before the next one is made.
        ScopedEnv empty("SONORVALE_PROFILE", "");
        EXPECT_EQ(StudentProfile::defaultPath(), dir / "Sonorvale" / "student-profile.json");
    }
    ScopedEnv set("SONORVALE_PROFILE", "/srv/profile.json");
    EXPECT_EQ(StudentProfile::defaultPath(), "/srv/profile.json");
}

// Either text may be absent; the computer's name is the same in every row.
struct LabelCase {
    const char* name;
    std::optional<std::string> studentName;
    std::optional<std::string> seatNumber;
    std::string label;
};

class StudentProfileLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(StudentProfileLabel, ShowsWhatIsKnown) {
    EXPECT_EQ(
        StudentProfile::formatDisplayName("机房-07", GetParam().studentName, GetParam().seatNumber),
        GetParam().label);
}

// A text that cleans to nothing, such as " " or "\t", counts as unknown just like an absent one.
// With neither name nor seat the label is the bare computer name; otherwise that name follows in
// brackets, and a seat without a name gets "号" after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StudentProfileLabel,
    ::testing::Values(LabelCase{"SeatAndName", "王小明", "12", "12 · 王小明（机房-07）"},
                      LabelCase{"SeatOnly", std::nullopt, "12", "12号（机房-07）"},
                      LabelCase{"NameOnly", "王小明", " ", "王小明（机房-07）"},
                      LabelCase{"Neither", "\t", std::nullopt, "机房-07"},
                      LabelCase{"TextsAreCleaned", " 王小明\u200b ", "\n12\n",
                                "12 · 王小明（机房-07）"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale
