/*
 * Checks which leftovers in a temporary folder are removed and which must stay, judged by name,
 * kind of entry, age and owner. The fixture fills a scratch folder from one table, and its tests
 * compare both the disk and the returned names with that table. A separate test covers private
 * instance folders, whose fate depends on an unpack folder inside them. Ages are set by changing
 * file times after the contents are made, since adding an entry to a folder renews the folder's
 * time.
 */
#include "student/platform/stale_temporary_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::TempDir;
using sonorvale::testing::writeFile;

enum class Kind { file, folder, linkToFile, linkToFolder };

// One entry to create and what must become of it: `removed` is the expected outcome, and
// `ageMinutes` is how far its times are set back from now.
struct Entry {
    const char* name;
    Kind kind;
    int ageMinutes;
    bool removed;
};

// What a killed instance leaves, next to what must stay: other names, other kinds of
// entry, links (never followed), and an unpack folder a replacement script may still read.
const Entry entries[] = {
    {"sonorvale-rx-6f1c0c1e-3a57-4b8e-9a4e-0b1f2d3c4e5f.part", Kind::file, 0, true},
    {"sonorvale-rx-0d9e8f7a-1b2c-4d3e-8f4a-5b6c7d8e9f0a.part", Kind::file, 600, true},
    {"sonorvale-rx-link.part", Kind::linkToFile, 600, false},
    {"sonorvale-rx-folder.part", Kind::folder, 600, false},
    {"sonorvale-rx-.part", Kind::file, 600, false},
    {"sonorvale-rx-1.partial", Kind::file, 600, false},
    {"notes.part", Kind::file, 600, false},
    {"Sonorvale-Student-Update-2.9.0.zip", Kind::file, 600, false},
    {"sonorvale-mac-unpack-2b4d6f8a-0c1e-4a3b-9d5f-7e9a1c3b5d7f", Kind::folder, 60, true},
    {"sonorvale-mac-unpack-fresh", Kind::folder, 1, false},
    {"sonorvale-mac-unpack-link", Kind::linkToFolder, 600, false},
    {"sonorvale-mac-unpack-file", Kind::file, 600, false},
};

// Sets access and modification time alike; 60 minutes gives now minus 3600 seconds.
// AT_SYMLINK_NOFOLLOW ages a link itself, otherwise the user's file behind it would be changed
// instead.
void setAge(const std::filesystem::path& path, int minutes) {
    const timespec when{std::time(nullptr) - minutes * 60, 0};
    const timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class StaleTemporaryFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(temp);
        std::filesystem::create_directories(outside / "folder");
        writeFile(outside / "file", "the user's own file");
        writeFile(outside / "folder/kept", "kept");
        for (const auto& entry : entries) {
            const auto path = temp / entry.name;
            switch (entry.kind) {
                case Kind::file:
                    writeFile(path, "partial bytes");
                    break;
                case Kind::folder:
                    std::filesystem::create_directories(path / "课堂同屏学生端.app/Contents");
                    // A link inside a removed folder goes as a link, its target stays.
                    std::filesystem::create_directory_symlink(outside / "folder",
                                                              path / "课堂同屏学生端.app/link");
                    // The .app folder between this one and the unpack folder keeps its fresh time,
                    // yet the 60 minute entry must still go, so a recent time there must not hold
                    // back the removal.
                    setAge(path / "课堂同屏学生端.app/Contents", entry.ageMinutes);
                    break;
                case Kind::linkToFile:
                    std::filesystem::create_symlink(outside / "file", path);
                    break;
                case Kind::linkToFolder:
                    std::filesystem::create_directory_symlink(outside / "folder", path);
                    break;
            }
            // Comes after the switch because creating the contents would renew the time of a
            // folder aged earlier.
            setAge(path, entry.ageMinutes);
        }
    }

    // Looks at the entry itself: symlink_status does not follow a link, so a link counts as
    // present whether or not its target exists.
    bool present(const Entry& entry) const {
        return std::filesystem::symlink_status(temp / entry.name).type() !=
               std::filesystem::file_type::not_found;
    }

    // Declared before the two paths because members are initialised in order and both are built
    // from it.
    TempDir dir;
    const std::filesystem::path temp = dir / "tmp";
    // Lies beside the cleaned folder, not in it, so a change here can only come from following a
    // link.
    const std::filesystem::path outside = dir / "home";
};

TEST_F(StaleTemporaryFilesTest, RemovesOnlyWhatAKilledInstanceLeft) {
    auto removed = StaleTemporaryFiles::remove(temp, ::geteuid(), std::chrono::system_clock::now());
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(present(entry), !entry.removed);
        // The result holds bare names without the folder, each removed entry exactly once, and
        // nothing for an entry that stayed.
        EXPECT_EQ(std::ranges::count(removed, std::string(entry.name)), entry.removed ? 1 : 0);
    }
    // Both link targets must survive, including the folder linked from inside an unpack folder
    // that was removed.
    EXPECT_EQ(sonorvale::testing::readFile(outside / "file"), "the user's own file");
    EXPECT_EQ(sonorvale::testing::readFile(outside / "folder/kept"), "kept");
}

TEST_F(StaleTemporaryFilesTest, LeavesAnotherUsersEntriesAlone) {
    // The entries belong to the current user, so asking for the next user id matches none of them,
    // however old they are.
    EXPECT_TRUE(StaleTemporaryFiles::remove(temp, ::geteuid() + 1, std::chrono::system_clock::now())
                    .empty());
    for (const auto& entry : entries) EXPECT_TRUE(present(entry)) << entry.name;
}

TEST(StaleTemporaryFiles, EarlierInstancesPrivateFoldersGoUnlessAnUpdateMayStillReadThem) {
    TempDir dir;
    const auto temp = dir / "tmp";
    struct Folder {
        const char* name;
        // Only the inner unpack folder is aged; the private folder itself is always new here. The
        // 60 minute case therefore goes because of the inner age, and the 1 minute case stays.
        int unpackAgeMinutes;  // of an unpack folder inside; -1: none
        bool removed;
    };
    // The names to be matched end in six characters; "toolong" has seven, so that folder stays.
    const Folder folders[] = {
        {"sonorvale-student-Ab3dE9", -1, true},
        {"sonorvale-student-x1Y2z3", 60, true},
        {"sonorvale-student-Fresh1", 1, false},
        {"sonorvale-student-Mine00", -1, false},  // this instance's own
        {"sonorvale-student-toolong", -1, false},
    };
    for (const auto& folder : folders) {
        std::filesystem::create_directories(temp / folder.name);
        // An archive lies in every folder, so its presence alone must not keep a folder from being
        // removed.
        writeFile(temp / folder.name / "Sonorvale-Student-Update-2.9.0.zip", "archive");
        if (folder.unpackAgeMinutes >= 0) {
            const auto unpack = temp / folder.name / "sonorvale-mac-unpack-1";
            std::filesystem::create_directories(unpack / "课堂同屏学生端.app");
            setAge(unpack, folder.unpackAgeMinutes);
        }
    }
    // Points at a folder that is expected to go, so the link is left dangling if it is rightly
    // kept.
    std::filesystem::create_directory_symlink(temp / "sonorvale-student-Ab3dE9",
                                              temp / "sonorvale-student-linked");

    // The last argument names the folder of the running instance, which stays although its name
    // matches and no unpack folder protects it.
    auto removed = StaleTemporaryFiles::remove(temp, ::geteuid(), std::chrono::system_clock::now(),
                                               temp / "sonorvale-student-Mine00");
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.name);
        EXPECT_EQ(std::filesystem::exists(temp / folder.name), !folder.removed);
        EXPECT_EQ(std::ranges::count(removed, std::string(folder.name)), folder.removed ? 1 : 0);
    }
    // is_symlink looks at the link itself; exists would follow it to the removed target and report
    // false.
    EXPECT_TRUE(std::filesystem::is_symlink(temp / "sonorvale-student-linked"));
}

TEST(StaleTemporaryFiles, AMissingFolderIsNothingToDo) {
    TempDir dir;
    // A folder that cannot be found gives an empty result and no exception.
    EXPECT_TRUE(
        StaleTemporaryFiles::remove(dir / "none", ::geteuid(), std::chrono::system_clock::now())
            .empty());
}

}  // namespace
}  // namespace sonorvale::student
