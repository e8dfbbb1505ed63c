/*
 * Checks the list of teachers' keys a student computer remembers in a JSON file. Each operation
 * takes the path, reads the file afresh and, for a change, writes the whole list back, so the file
 * is the only state. Order matters: a newly added or re-added key goes to the end, and beyond
 * eight entries the front ones are dropped. Reading skips elements it cannot use, while changes
 * answer false when the key is unsuitable or unknown or the write fails. The last test runs
 * changes from two threads on one file.
 */
#include "core/config/trusted_teachers.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/config/internet_date.hpp"
#include "core/support/base64.hpp"
#include "core/support/json_fields.hpp"
#include "tests/support/test_environment.hpp"
#include "tests/support/text_pieces.hpp"

namespace sonorvale {
namespace {

using testing::repeated;

using namespace std::chrono;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A distinct 91-byte "public key" per number: the store only needs base64, and 91 bytes
// encode with "==" padding like a real P-256 key.
std::string key(int n) {
    // Only the low eight bits of the number are kept, so numbers that differ by 256 would give the
    // same key.
    return Base64::encode(Bytes(91, static_cast<std::uint8_t>(n)));
}

// The name an entry gets when none is given or nothing is left of it after cleaning.
std::string defaultNameOf(int n) {
    return TrustedTeachers::defaultName(key(n));
}

const sys_seconds addedOnMarch1 = sys_days(2025y / March / 1) + 8h;

// An entry as it stands in the file. Without a date the member is left out altogether, not written
// as null, so the result can be compared with what the store writes.
Json entry(int n, const char* name, std::optional<const char*> addedAt = std::nullopt) {
    Json object{{"Key", key(n)}, {"Name", name}};
    if (addedAt) object["AddedAt"] = *addedAt;
    return object;
}

// The same entry as the store returns it after reading; the counterpart of the JSON form above.
TrustedTeacher teacher(int n, std::string name, std::optional<sys_seconds> addedAt = {}) {
    return {key(n), std::move(name), addedAt};
}

struct StoreLoadCase {
    const char* name;
    // Kept as a JSON value and turned into text by the test, so every row is well-formed JSON;
    // broken text has its own test below.
    Json file;
    std::vector<TrustedTeacher> entries;
};

class TrustedTeachersLoad : public ::testing::TestWithParam<StoreLoadCase> {};

TEST_P(TrustedTeachersLoad, ForgivesWhatItCannotUse) {
    TempDir dir;
    writeFile(dir / "trusted.json", GetParam().file.dump());
    EXPECT_EQ(TrustedTeachers::loadEntries(dir / "trusted.json"), GetParam().entries);
}

// The expected list when nine keys are read and the limit is eight: key 1, at the front, is gone
// and 2 to 9 keep their order.
std::vector<TrustedTeacher> lastEightOfNine() {
    std::vector<TrustedTeacher> entries;
    for (int n = 2; n <= 9; ++n) entries.push_back(teacher(n, defaultNameOf(n)));
    return entries;
}

Json nineKeys() {
    Json array = Json::array();
    for (int n = 1; n <= 9; ++n) array.push_back(key(n));
    return array;
}

// 91 bytes encode to 124 characters, the last two being "=="; cutting at 122 removes just this
// padding and makes the key unusable. For a repeated key the later element replaces the earlier
// one entirely: A, B, C with keys 1, 2, 1 gives B, C, and the date of A is lost. A date with a
// fraction is dropped, but its entry stays. A name that is missing, blank or not text becomes the
// default name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrustedTeachersLoad,
    ::testing::Values(
        StoreLoadCase{"OlderStringForm",
                      Json::array({key(1), key(2)}),
                      {teacher(1, defaultNameOf(1)), teacher(2, defaultNameOf(2))}},
        StoreLoadCase{"NineKeysKeepTheLastEight", nineKeys(), lastEightOfNine()},
        StoreLoadCase{
            "UnpaddedKeyIsSkipped",
            Json::array({Json{{"Key", key(1).substr(0, 122)}, {"Name", "A"}}, entry(1, "B")}),
            {teacher(1, "B")}},
        StoreLoadCase{
            "LaterDuplicateWinsPlaceAndName",
            Json::array({entry(1, "A", "2025-03-01T08:00:00Z"), entry(2, "B"), entry(1, "C")}),
            {teacher(2, "B"), teacher(1, "C")}},
        StoreLoadCase{"DatesParsedAndFractionsDropped",
                      Json::array({entry(1, "A", "2025-03-01T08:00:00Z"),
                                   entry(2, "B", "2025-03-01T08:00:00.123Z")}),
                      {teacher(1, "A", addedOnMarch1), teacher(2, "B")}},
        StoreLoadCase{
            "NamesCleanedOrDefaulted",
            Json::array({entry(1, " abcdefghijklmnopqrstuvwxyzABCD"), entry(2, " \t\u200b"),
                         Json{{"Key", key(3)}, {"Name", 5}}, Json{{"Key", key(4)}}}),
            {teacher(1, "abcdefghijklmnopqrstuvwx"), teacher(2, defaultNameOf(2)),
             teacher(3, defaultNameOf(3)), teacher(4, defaultNameOf(4))}},
        StoreLoadCase{"UnusableElementsSkipped",
                      Json::array({5, nullptr, Json::array({key(1)}), Json{{"Key", 7}},
                                   Json{{"key", key(2)}}, "not base64!", key(3)}),
                      {teacher(3, defaultNameOf(3))}},
        StoreLoadCase{"NotAnArray", Json{{"Key", key(1)}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrustedTeachers, MissingOrBrokenFileIsEmpty) {
    TempDir dir;
    EXPECT_TRUE(TrustedTeachers::load(dir / "none.json").empty());
    // The closing bracket is missing. Although the first key is intact, nothing is taken from text
    // that does not parse as a whole.
    writeFile(dir / "broken.json", "[\"" + key(1) + "\"");
    EXPECT_TRUE(TrustedTeachers::load(dir / "broken.json").empty());
}

// Any change writes the list in its current form: bare strings become objects with default names,
// and the unpadded key and the number 3 disappear from the file. No date is made up for the
// converted entries.
TEST(TrustedTeachers, FirstChangeRewritesTheOlderForm) {
    TempDir dir;
    auto path = dir / "trusted.json";
    writeFile(path, Json::array({key(1), key(2), key(2).substr(0, 122), 3}).dump());
    ASSERT_TRUE(TrustedTeachers::rename(key(1), "张老师", path));
    auto written = Json::parse(readFile(path));
    EXPECT_EQ(written, Json::array({entry(1, "张老师"), entry(2, defaultNameOf(2).c_str())}));
    EXPECT_EQ(readFile(path), written.dump(2) + "\n");
}

TEST(TrustedTeachers, AddRecordsNewestLastWithTodaysDate) {
    TempDir dir;
    auto path = dir / "Sonorvale" / "trusted-teachers.json";
    // Rounded down because stored dates have whole seconds. With the fraction kept, an entry added
    // within the same second would seem older than this moment.
    auto before = floor<seconds>(system_clock::now());
    ASSERT_TRUE(TrustedTeachers::add(key(1), "张老师", path));
    ASSERT_TRUE(TrustedTeachers::add(key(2), std::nullopt, path));
    auto entries = TrustedTeachers::loadEntries(path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, "张老师");
    EXPECT_EQ(entries[1].Name, defaultNameOf(2));
    ASSERT_TRUE(entries[1].AddedAt);
    EXPECT_GE(*entries[1].AddedAt, before);
    EXPECT_LE(*entries[1].AddedAt, floor<seconds>(system_clock::now()));
    auto stored = Json::parse(readFile(path));
    // Reads the text itself, so the date in the file is checked to be in the form InternetDate
    // accepts.
    EXPECT_EQ(InternetDate::parse(stored[1]["AddedAt"].get<std::string>()), entries[1].AddedAt);
}

// Key 1 stands at the front but has the latest date, 2030 against 2020 for the others. Adding a
// ninth entry still removes it, so position decides and dates play no part.
TEST(TrustedTeachers, NinthTeacherEvictsTheFrontNotTheOldestDate) {
    TempDir dir;
    auto path = dir / "trusted.json";
    Json array = Json::array({entry(1, "newest date", "2030-01-01T00:00:00Z")});
    for (int n = 2; n <= 8; ++n) array.push_back(entry(n, "t", "2020-01-01T00:00:00Z"));
    writeFile(path, array.dump());
    ASSERT_TRUE(TrustedTeachers::add(key(9), "第九位", path));
    auto keys = TrustedTeachers::load(path);
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys.front(), key(2));
    EXPECT_EQ(keys.back(), key(9));
}

TEST(TrustedTeachers, ReAddingKeepsNameAndFirstDateAndMovesToTheEnd) {
    TempDir dir;
    auto path = dir / "trusted.json";
    writeFile(path,
              Json::array({entry(1, "张老师", "2025-03-01T08:00:00Z"), entry(2, "李老师")}).dump());
    // The name given here cleans to nothing, so the stored name stays instead of being replaced by
    // the default.
    ASSERT_TRUE(TrustedTeachers::add(key(1), " \u200b ", path));
    EXPECT_EQ(TrustedTeachers::loadEntries(path),
              (std::vector{teacher(2, "李老师"), teacher(1, "张老师", addedOnMarch1)}));

    // A usable name does replace the stored one.
    ASSERT_TRUE(TrustedTeachers::add(key(2), "王老师", path));
    auto entries = TrustedTeachers::loadEntries(path);
    EXPECT_EQ(entries.back().Name, "王老师");
    EXPECT_TRUE(entries.back().AddedAt);  // the undated entry gets today's date
}

// A key has to be complete base64 with its padding and without blanks around it. A refused key
// causes no write at all, so the file is not even created.
TEST(TrustedTeachers, KeysThatAreNotBase64AreNotAdded) {
    TempDir dir;
    auto path = dir / "trusted.json";
    EXPECT_FALSE(TrustedTeachers::add(key(1).substr(0, 122), "A", path));
    EXPECT_FALSE(TrustedTeachers::add(" " + key(1), "A", path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The parent of the path is an ordinary file, so the list cannot be stored there.
TEST(TrustedTeachers, FailedWriteAnswersFalse) {
    TempDir dir;
    writeFile(dir / "blocked", "");
    EXPECT_FALSE(TrustedTeachers::add(key(1), "A", dir / "blocked" / "trusted.json"));
}

TEST(TrustedTeachers, RenameAndRemoveMatchKeysExactly) {
    TempDir dir;
    auto path = dir / "trusted.json";
    writeFile(path,
              Json::array({entry(1, "张老师", "2025-03-01T08:00:00Z"), entry(2, "李老师")}).dump());

    EXPECT_FALSE(TrustedTeachers::rename(key(3), "X", path));
    // Keys are compared as given, without trimming, so a trailing space makes an unknown key.
    EXPECT_FALSE(TrustedTeachers::rename(key(1) + " ", "X", path));
    // Renaming to a blank text answers true because the key is known, but leaves the name as it
    // was.
    ASSERT_TRUE(TrustedTeachers::rename(key(1), "\t", path));
    EXPECT_EQ(TrustedTeachers::name(key(1), path), "张老师");
    ASSERT_TRUE(TrustedTeachers::rename(key(1), "  赵老师 ", path));
    // A rename changes neither the date nor the position in the list.
    EXPECT_EQ(TrustedTeachers::loadEntries(path).front(), teacher(1, "赵老师", addedOnMarch1));

    // Removing an unknown key has to leave the file byte for byte as it was.
    auto beforeRemove = readFile(path);
    EXPECT_FALSE(TrustedTeachers::remove(key(3), path));
    EXPECT_EQ(readFile(path), beforeRemove);
    ASSERT_TRUE(TrustedTeachers::remove(key(1), path));
    EXPECT_EQ(TrustedTeachers::load(path), std::vector{key(2)});

    // Having no key is a valid question with no name as its answer, the same as for a key that is
    // no longer stored.
    EXPECT_EQ(TrustedTeachers::name(std::nullopt, path), std::nullopt);
    EXPECT_EQ(TrustedTeachers::name(key(1), path), std::nullopt);
    EXPECT_EQ(TrustedTeachers::name(key(2), path), "李老师");
}

// The code has three groups of four characters joined by hyphens: 4 + 1 + 4 + 1 + 4 = 14, with the
// hyphens at positions 4 and 9.
TEST(TrustedTeachers, DefaultNameUsesThePairingCode) {
    auto code = TrustedTeachers::pairingCode(key(1));
    ASSERT_EQ(code.size(), 14u);
    EXPECT_EQ(code[4], '-');
    EXPECT_EQ(code[9], '-');
    EXPECT_EQ(TrustedTeachers::defaultName(key(1)), "教师机 " + code);
    EXPECT_EQ(TrustedTeachers::defaultPath().filename(), "trusted-teachers.json");
}

struct TeacherNameCase {
    const char* name;
    std::optional<std::string> text;
    std::string cleaned;
};

class TrustedTeachersCleanName : public ::testing::TestWithParam<TeacherNameCase> {};

// The second argument is the fallback, which comes back when the text is absent or nothing is left
// of it.
TEST_P(TrustedTeachersCleanName, KeepsTwentyFourCharacters) {
    EXPECT_EQ(TrustedTeachers::cleanName(GetParam().text, "后备"), GetParam().cleaned);
}

// The limit counts visible characters, unlike the student's name, which counts scalars: 24
// accented letters of two scalars each all stay, and so do 24 flags. Removing a joiner splits one
// emoji into its two parts. Blanks around 24 characters go first, so none of the 24 is cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrustedTeachersCleanName,
    ::testing::Values(TeacherNameCase{"Absent", std::nullopt, "后备"},
                      TeacherNameCase{"OnlySpacesAndControls", " \t\u200b\r\n ", "后备"},
                      TeacherNameCase{"ControlsInsideRemoved", "张\u0007老\u200e师", "张老师"},
                      TeacherNameCase{"ThirtyLetters", "abcdefghijklmnopqrstuvwxyzABCD",
                                      "abcdefghijklmnopqrstuvwx"},
                      TeacherNameCase{"CombinedLettersCountOnce", repeated("e\u0301", 30),
                                      repeated("e\u0301", 24)},
                      // Regional-indicator pairs: one character of two scalars, neither of them Cf.
                      TeacherNameCase{"FlagsCountOnce", repeated("\U0001F1E8\U0001F1F3", 25),
                                      repeated("\U0001F1E8\U0001F1F3", 24)},
                      TeacherNameCase{"JoinersAreFormatCharactersAndDropped",
                                      "\U0001F469\u200D\U0001F3EB", "\U0001F469\U0001F3EB"},
                      TeacherNameCase{"TrimmedBeforeCutting", "   " + repeated("字", 24) + "  ",
                                      repeated("字", 24)}),
    [](const auto& info) { return std::string(info.param.name); });

// Each change reads the list, alters it and writes it back. If two changes could overlap, the
// later write would undo the earlier one, so an entry or a new name would go missing.
TEST(TrustedTeachers, ConcurrentAddsAndRenamesLoseNothing) {
    TempDir dir;
    auto path = dir / "trusted.json";
    // The renamed keys are stored beforehand, so every rename finds its key. With the four added
    // later there are exactly eight entries, so no addition pushes one out.
    for (int n = 0; n < 4; ++n) ASSERT_TRUE(TrustedTeachers::add(key(n), "初始", path));
    constexpr int rounds = 40;
    std::thread adder([&] {
        for (int round = 0; round < rounds; ++round) {
            // From the second round on, these keys are already stored, so each call moves an entry
            // to the end while the other thread renames entries before it.
            for (int n = 4; n < 8; ++n) TrustedTeachers::add(key(n), "新增", path);
        }
    });
    std::thread renamer([&] {
        for (int round = 0; round < rounds; ++round) {
            for (int n = 0; n < 4; ++n) {
                TrustedTeachers::rename(key(n), "改名" + std::to_string(round), path);
            }
        }
    });
    // Both threads use the path and the folder by reference, so they have to finish before the
    // file is checked and before these go out of scope.
    adder.join();
    renamer.join();
    auto entries = TrustedTeachers::loadEntries(path);
    ASSERT_EQ(entries.size(), 8u);
    for (int n = 0; n < 8; ++n) {
        // Rounds count from 0, so the last of the 40 leaves "改名39". Looking names up by key keeps
        // the check independent of the order in which the additions ended.
        auto expected = n < 4 ? "改名" + std::to_string(rounds - 1) : std::string("新增");
        EXPECT_EQ(TrustedTeachers::name(key(n), path), expected) << n;
    }
}

}  // namespace
}  // namespace sonorvale
