/*
 * Table-driven checks of the path an offered file takes: its name is cleaned, the whole offer is
 * accepted or refused with a message for the user, a free path is picked in a dated folder, and
 * the contents are hashed. Name cleaning underlies both the offer check and the path choice, so
 * its limits carry through to both. The save path tests depend on the process's time zone and on
 * real folders, so they set TZ and work in temporary directories. Expected dates come from a
 * separate calculation on the clock, which keeps an error in the local-time conversion from hiding
 * in both sides.
 */
#include "core/config/file_transfer_validator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "core/support/text.hpp"
#include "tests/support/test_environment.hpp"
#include "tests/support/text_pieces.hpp"
#include "tests/unit/config/expected_printer.hpp"

namespace sonorvale {
namespace {

using testing::repeated;
using testing::upper;

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// ---- sanitizeFileName -------------------------------------------------------------------

struct FileNameCase {
    // Becomes the last part of the test's name through the lambda at the end of the table.
    // GoogleTest needs it to be unique within the table and made of letters, digits and
    // underscores.
    const char* name;
    std::string fileName;
    // The whole cleaned name; empty when nothing usable is left, which callers have to treat as an
    // invalid name.
    std::string expected;
};

// Runs once for each row; the suite holds no state of its own.
class SanitizeFileName : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(SanitizeFileName, KeepsAHarmlessLastComponent) {
    EXPECT_EQ(FileTransferValidator::sanitizeFileName(GetParam().fileName), GetParam().expected);
}

// Two limits apply together: 120 characters and 240 bytes. With 196 letters and ".pdf", 116
// letters and the four of the extension make 120. With accented letters of three bytes each, 78 of
// them and ".pdf" take 238 bytes, and a 79th would make 241. A name without an extension that has
// to be cut ends in a dot, which counts too: 119 + 1 = 120 characters, or 79 × 3 + 1 = 238 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, SanitizeFileName,
    ::testing::Values(
        FileNameCase{"ParentFoldersAndHiddenFile", "../../secret/.hidden.txt", "hidden.txt"},
        FileNameCase{"TrailingSlashKeepsComponentBeforeIt", "notes/lesson.md//", "lesson.md"},
        FileNameCase{"OnlyDots", "....", ""}, FileNameCase{"OnlySlashes", "///", ""},
        FileNameCase{"PathSpecialCharacters", "a\\b:c*d?e\"f<g>h|i.txt", "abcdefghi.txt"},
        FileNameCase{"BackslashPathsDoNotEscape", "..\\..\\.profile", "profile"},
        FileNameCase{"ControlAndFormatCharacters", "re\u200Bpo\x07rt\r.pdf", "report.pdf"},
        // A right-to-left override would show "txt.exe" as "exe.txt".
        FileNameCase{"DirectionOverride", "\u202Etxt.exe", "txt.exe"},
        FileNameCase{"BlanksAroundThenDots", " \n .bashrc \t", "bashrc"},
        FileNameCase{"ChineseNameKept", "第三课 课件.pptx", "第三课 课件.pptx"},
        FileNameCase{"Exactly120Characters", repeated("a", 116) + ".pdf",
                     repeated("a", 116) + ".pdf"},
        FileNameCase{"LongNameKeepsExtension", repeated("a", 196) + ".pdf",
                     repeated("a", 116) + ".pdf"},
        FileNameCase{"LongNameWithoutExtension", repeated("b", 200), repeated("b", 119) + "."},
        FileNameCase{"LongNameCutsBetweenWholeCharacters", repeated("e\u0301", 150) + ".txt",
                     repeated("e\u0301", 78) + ".txt"},
        // File names on Linux hold at most 255 bytes; 120 Chinese characters take 360.
        FileNameCase{"LongChineseNameFitsLinuxNameLimit", repeated("课", 130) + ".pdf",
                     repeated("课", 78) + ".pdf"},
        FileNameCase{"ShortChineseNameOverByteLimit", repeated("课", 100),
                     repeated("课", 79) + "."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SanitizeFileNameLimits, ResultIsStableAndFitsTheFileSystem) {
    // These inputs pass the limits by a wide margin and with different character widths: three
    // bytes for the Chinese character, four for the emoji, one for the letter.
    for (const std::string& name :
         {repeated("课", 500) + ".docx", repeated("😀", 300), repeated("x", 1000) + ".md"}) {
        auto cleaned = FileTransferValidator::sanitizeFileName(name);
        // Cleaning twice has to change nothing, because a name that validateOffer already returned
        // clean goes through the same cleaning when allocateClassroomSavePath gets it.
        EXPECT_EQ(FileTransferValidator::sanitizeFileName(cleaned), cleaned);
        EXPECT_LE(Text::graphemeCount(cleaned), 120u);
        // This leaves 15 of the 255 bytes Linux allows, so a number such as " (1)", four bytes,
        // can still be inserted into the longest name.
        EXPECT_LE(cleaned.size(), 240u);
    }
}

// ---- validateOffer ----------------------------------------------------------------------

const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// One offer with its outcome: either the clean name or the exact refusal.
struct OfferCase {
    const char* name;
    FileOfferMessage offer;
    // Selects the rule for the extension: an update package has to be a .zip, while a class file
    // is looked up in the table of allowed extensions.
    bool isUpdateDelta;
    Expected<std::string> expected;
};

// The defaults for size and digest are valid, so a row that changes one argument can be refused
// only for that argument.
FileOfferMessage offer(std::string id, std::string fileName, std::int64_t size = 1024,
                       std::string sha256 = digest) {
    return {std::move(id), std::move(fileName), size, std::move(sha256)};
}

// Each row calls validateOffer once; a mismatch is shown through the PrintTo overload of
// expected_printer.hpp, as a value or an error message.
class ValidateOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(ValidateOffer, GivesTheCleanNameOrTheRefusal) {
    const auto& c = GetParam();
    EXPECT_EQ(FileTransferValidator::validateOffer(c.offer, c.isUpdateDelta), c.expected);
}

// These texts reach the user, so they are written out here rather than taken from the validator; a
// change of wording has to be made in both places.
const char* const idMessage = "文件传输标识无效。";
const char* const nameMessage = "文件名无效。";
const char* const deltaMessage = "增量更新包格式必须为 .zip。";
const char* const sizeMessage = "文件大小超出允许范围（最大 50 MB）。";
const char* const digestMessage = "文件 SHA-256 校验值格式无效。";

// Rows sit on both sides of each limit. Identifiers: 5 characters fail, 6 ("T-1_ab") and 32 pass,
// 33 fail. Sizes: 0 fails, 1 passes, 52,428,800 bytes (50 × 1024 × 1024) pass and one more fails.
// The digest with "g" still has 64 characters, so only the wrong digit can refuse it.
// "IdCheckedFirst" breaks every field at once and expects the message about the identifier, which
// fixes that check ahead of the rest.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidateOffer,
    ::testing::Values(
        OfferCase{"ClassFile", offer("T-1_ab", "课件.PDF"), false, "课件.PDF"},
        OfferCase{"IdOfFiveCharacters", offer("abcde", "a.pdf"), false, userError(idMessage)},
        OfferCase{"IdOf32Characters", offer(repeated("z", 32), "a.pdf"), false, "a.pdf"},
        OfferCase{"IdOf33Characters", offer(repeated("z", 33), "a.pdf"), false,
                  userError(idMessage)},
        OfferCase{"IdWithNonAsciiLetter", offer("abcdeé", "a.pdf"), false, userError(idMessage)},
        OfferCase{"IdWithSpace", offer("abc def", "a.pdf"), false, userError(idMessage)},
        OfferCase{"IdCheckedFirst", offer("bad", "...", 0, "x"), false, userError(idMessage)},
        OfferCase{"PathIntoParentsToHiddenFile", offer("abcdef", "../../.hidden.txt"), false,
                  "hidden.txt"},
        OfferCase{"NameOfDotsOnly", offer("abcdef", "..."), false, userError(nameMessage)},
        OfferCase{"UpperCaseExecutable", offer("abcdef", "setup.EXE"), false,
                  userError("出于课堂安全保护，不允许下发 .exe 格式文件。")},
        OfferCase{"NoExtension", offer("abcdef", "README"), false,
                  userError("出于课堂安全保护，不允许下发 . 格式文件。")},
        OfferCase{"ZipIsAClassFile", offer("abcdef", "lesson.zip"), false, "lesson.zip"},
        OfferCase{"DeltaUpperCaseZip", offer("abcdef", "patch.ZIP"), true, "patch.ZIP"},
        OfferCase{"DeltaTarGz", offer("abcdef", "patch.tar.gz"), true, userError(deltaMessage)},
        OfferCase{"DeltaPdf", offer("abcdef", "notes.pdf"), true, userError(deltaMessage)},
        OfferCase{"SizeZero", offer("abcdef", "a.pdf", 0), false, userError(sizeMessage)},
        OfferCase{"SizeNegative", offer("abcdef", "a.pdf", -5), false, userError(sizeMessage)},
        OfferCase{"SizeOneByte", offer("abcdef", "a.pdf", 1), false, "a.pdf"},
        OfferCase{"SizeExactlyMaximum", offer("abcdef", "a.pdf", 52'428'800), false, "a.pdf"},
        OfferCase{"SizeOneOverMaximum", offer("abcdef", "a.pdf", 52'428'801), false,
                  userError(sizeMessage)},
        OfferCase{"DigestUpperCase", offer("abcdef", "a.pdf", 1, upper(digest)), false, "a.pdf"},
        OfferCase{"DigestWithBlanksAround", offer("abcdef", "a.pdf", 1, " " + digest + "\n"), false,
                  "a.pdf"},
        OfferCase{"Digest63Digits", offer("abcdef", "a.pdf", 1, digest.substr(1)), false,
                  userError(digestMessage)},
        OfferCase{"DigestWithNonHexDigit", offer("abcdef", "a.pdf", 1, "g" + digest.substr(1)),
                  false, userError(digestMessage)},
        OfferCase{"DigestEmpty", offer("abcdef", "a.pdf", 1, ""), false, userError(digestMessage)}),
    [](const auto& info) { return std::string(info.param.name); });

// Keeps the two tables in the form the lookups need.
TEST(FileTransferValidatorTables, ExtensionTablesAreLowerCaseAndImagesAreAllowed) {
    for (auto extension : FileTransferValidator::allowedExtensions) {
        // An extension is lower-cased before it is looked up, as "课件.PDF" and "setup.EXE" show
        // above, so a table entry with a capital letter would match nothing. The entry also needs
        // its leading dot.
        EXPECT_EQ(Text::asciiLowercased(extension), extension);
        EXPECT_TRUE(extension.starts_with('.'));
    }
    for (auto extension : FileTransferValidator::imageExtensions) {
        // An image extension outside the allowed table would describe a file that validateOffer
        // refuses as a class file.
        EXPECT_NE(std::ranges::find(FileTransferValidator::allowedExtensions, extension),
                  FileTransferValidator::allowedExtensions.end());
    }
}

// A file name and whether it counts as an image by its extension alone; no file is opened.
struct ImageCase {
    const char* name;
    const char* fileName;
    bool isImage;
};

class IsImageFileName : public ::testing::TestWithParam<ImageCase> {};

TEST_P(IsImageFileName, LooksAtTheLowerCaseExtension) {
    EXPECT_EQ(FileTransferValidator::isImageFileName(GetParam().fileName), GetParam().isImage);
}

// A leading dot starts a hidden name rather than an extension, so ".png" has none, just like
// "png". An .svg file is not in the image table.
INSTANTIATE_TEST_SUITE_P(Table, IsImageFileName,
                         ::testing::Values(ImageCase{"UpperCaseJpeg", "Photo.JPEG", true},
                                           ImageCase{"Webp", "board.webp", true},
                                           ImageCase{"Svg", "drawing.svg", false},
                                           ImageCase{"NoExtension", "png", false},
                                           ImageCase{"HiddenNameOnly", ".png", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- allocateClassroomSavePath -----------------------------------------------------------

// Today's date in a fixed offset from UTC, computed from the clock rather than the C library.
std::string dateAtOffset(std::chrono::hours offset) {
    // The offset is added before rounding down to a day, so the result is the calendar date in
    // that zone. At 12:00 UTC on 1 March, fourteen hours more give 02:00 on 2 March, and the date
    // is 2 March.
    auto day = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now() + offset);
    std::chrono::year_month_day date(day);
    char text[16];
    // The calendar types are classes and cannot go through a variadic call, hence the casts; they
    // match %d for the year and %u for month and day. A four-digit year gives ten characters and
    // the terminator, which fit in 16.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Gives each test its own desktop folder and a fixed time zone. Both members are set up before the
// test body runs, so the zone is already in force when the first path is allocated.
class AllocateClassroomSavePath : public ::testing::Test {
  protected:
    // For calls that are expected to succeed. Tests of a refusal call the validator directly,
    // since this helper would report the refusal as a failure.
    fs::path allocate(std::string_view fileName) {
        auto location = FileTransferValidator::allocateClassroomSavePath(fileName, desktop.path());
        EXPECT_TRUE(location.has_value()) << location.error().message;
        // ASSERT macros return without a value and so cannot be used here. After a refusal the
        // empty path comes back and makes the caller's comparison fail as well.
        return location.value_or(fs::path());
    }
    // The folder the validator should choose today; it is only computed here, not created.
    fs::path folder() const {
        return desktop.path() / "课堂资料" / dateAtOffset(std::chrono::hours(14));
    }

    // The folder's date follows the local time zone, here fourteen hours ahead of UTC.
    ScopedEnv zone{"TZ", "<+14>-14"};
    TempDir desktop;
};

// The call creates the folder but does not reserve the name: nothing holds it until the caller
// writes the file.
TEST_F(AllocateClassroomSavePath, CreatesTodaysFolderButNotTheFile) {
    auto location = allocate("report.pdf");
    EXPECT_EQ(location, folder() / "report.pdf");
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_FALSE(fs::exists(location));
}

// Counting starts at 1 and goes on past every taken number: with "report.pdf" and "report (1).pdf"
// present, the answer is "report (2).pdf".
TEST_F(AllocateClassroomSavePath, NumbersTakenNamesBeforeTheExtension) {
    fs::create_directories(folder());
    writeFile(folder() / "report.pdf", "1");
    writeFile(folder() / "report (1).pdf", "2");
    EXPECT_EQ(allocate("report.pdf"), folder() / "report (2).pdf");
}

// The extension is not checked at this step: "README", which validateOffer refuses for a class
// file, still gets a path.
TEST_F(AllocateClassroomSavePath, NumbersTakenNamesWithoutExtensionAtTheEnd) {
    fs::create_directories(folder());
    writeFile(folder() / "README", "1");
    EXPECT_EQ(allocate("README"), folder() / "README (1)");
}

// An existence check that follows links reports a dangling one as absent. Writing to that name
// would then create the link's target, here "elsewhere" outside the dated folder.
TEST_F(AllocateClassroomSavePath, DanglingLinkCountsAsTaken) {
    fs::create_directories(folder());
    fs::create_symlink(desktop.path() / "elsewhere", folder() / "notes.txt");
    EXPECT_EQ(allocate("notes.txt"), folder() / "notes (1).txt");
}

// Only the last component, ".evil.desktop", is used, and it loses its leading dot; the folders
// before it have no effect on the path.
TEST_F(AllocateClassroomSavePath, CleansTheNameSoItStaysInTheFolder) {
    EXPECT_EQ(allocate("../../.config/autostart/.evil.desktop"), folder() / "evil.desktop");
}

TEST_F(AllocateClassroomSavePath, RefusesANameThatCleansToNothing) {
    auto location = FileTransferValidator::allocateClassroomSavePath("..", desktop.path());
    ASSERT_FALSE(location.has_value());
    EXPECT_EQ(location.error().message, "文件名无效。");
}

// An ordinary file blocks the place of the first folder, so creating the dated folder below it
// fails. The test asks only for some message, not for its wording.
TEST_F(AllocateClassroomSavePath, ReportsAFolderThatCannotBeCreated) {
    writeFile(desktop.path() / "课堂资料", "a file where the folder should be");
    auto location = FileTransferValidator::allocateClassroomSavePath("a.pdf", desktop.path());
    ASSERT_FALSE(location.has_value());
    EXPECT_FALSE(location.error().message.empty());
}

// Without a base folder the path starts at the desktop of the user. HOME points to a temporary
// directory and XDG_CONFIG_HOME is cleared, so settings of the account that runs the tests do not
// move the desktop.
TEST_F(AllocateClassroomSavePath, UsesTheUsersDesktopWithoutABase) {
    TempDir home;
    ScopedEnv homeVariable("HOME", home.path().string());
    ScopedEnv configVariable("XDG_CONFIG_HOME", std::nullopt);
    auto location = FileTransferValidator::allocateClassroomSavePath("a.pdf", std::nullopt);
    ASSERT_TRUE(location.has_value()) << location.error().message;
    EXPECT_EQ(*location, home.path() / "Desktop" / "课堂资料" /
                             dateAtOffset(std::chrono::hours(14)) / "a.pdf");
}

// Code that ignored the zone would give the same date twice and so fail for at least one of the
// two.
TEST(AllocateClassroomSavePathZone, DateIsInTheLocalTimeZone) {
    TempDir desktop;
    // Twenty-six hours apart, these two zones never share a date.
    for (auto [zone, offset] : {std::pair{"<+14>-14", 14}, std::pair{"<-12>+12", -12}}) {
        // POSIX zone strings count hours west of Greenwich, so the sign is reversed: "<+14>-14" is
        // fourteen hours ahead of UTC and "<-12>+12" twelve hours behind.
        ScopedEnv variable("TZ", zone);
        auto location = FileTransferValidator::allocateClassroomSavePath("a.pdf", desktop.path());
        ASSERT_TRUE(location.has_value());
        EXPECT_EQ(location->parent_path().filename(), dateAtOffset(std::chrono::hours(offset)));
    }
}

// ---- sha256Hex --------------------------------------------------------------------------

TEST(Sha256Hex, OfBytes) {
    // Well-known SHA-256 values for "abc" and for empty input, so the in-memory overload is
    // checked against something other than itself. The file tests below then use that overload as
    // their reference.
    EXPECT_EQ(FileTransferValidator::sha256Hex(asBytes("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(FileTransferValidator::sha256Hex(ByteView()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The parameter is the file's size in bytes: empty, one byte, one less and one more than a block,
// a full block, and three blocks with a tail of 17 bytes.
class Sha256HexOfFile : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Sha256HexOfFile, MatchesTheDigestOfTheWholeContents) {
    TempDir dir;
    std::string contents(GetParam(), '\0');
    // The bytes run 7, 38, 69 and so on, wrapping at 256, so the contents are not one repeated
    // value.
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 31 + 7);
    writeFile(dir / "data.bin", contents);
    // Hides the constant of the same name that the offer rows use.
    auto digest = FileTransferValidator::sha256Hex(dir / "data.bin");
    ASSERT_TRUE(digest.has_value()) << digest.error().message;
    EXPECT_EQ(*digest, FileTransferValidator::sha256Hex(asBytes(contents)));
}

// Around the 256 KiB block size.
INSTANTIATE_TEST_SUITE_P(Sizes, Sha256HexOfFile,
                         ::testing::Values(0, 1, 262'143, 262'144, 262'145, 3 * 262'144 + 17));

TEST(Sha256HexOfFileFailures, MissingFileAndFolderAreErrors) {
    TempDir dir;
    EXPECT_FALSE(FileTransferValidator::sha256Hex(dir / "missing.bin").has_value());
    // A folder opens but cannot be read; that must not pass for an empty file.
    EXPECT_FALSE(FileTransferValidator::sha256Hex(dir.path()).has_value());
}

}  // namespace
}  // namespace sonorvale
