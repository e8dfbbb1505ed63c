// The modes of the folders and files the program stores for its user: the folder 0700, every
// file 0600 (an existing file's stricter mode kept), under a permissive and a strict umask.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/config/app_config.hpp"
#include "core/config/student_profile.hpp"
#include "core/config/trusted_teachers.hpp"
#include "core/support/files.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using testing::TempDir;

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}

// Sets the process's umask for one test.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t previous_;
};

struct StoredFile {
    const char* name;
    // Writes the file `name` into the folder (which may not exist yet).
    std::function<void(const std::filesystem::path& folder)> write;
};

const StoredFile storedFiles[] = {
    {"trusted-teachers.json",
     [](const std::filesystem::path& folder) {
         ASSERT_TRUE(TrustedTeachers::add("AAAA", "教师机", folder / "trusted-teachers.json"));
     }},
    {"student-profile.json",
     [](const std::filesystem::path& folder) {
         StudentProfile profile;
         profile.StudentName = "林晓";
         profile.SeatNumber = "12";
         profile.save(folder / "student-profile.json");
     }},
    {"config.json",
     [](const std::filesystem::path& folder) {
         // No configuration anywhere: the defaults are written to the last candidate.
         ASSERT_TRUE(AppConfig::load({folder / "absent.json", folder / "config.json"}));
     }},
};

class StoredFileModes : public ::testing::TestWithParam<mode_t> {
  protected:
    TempDir dir;
};

TEST_P(StoredFileModes, NewFoldersAndFilesAreTheUsersAlone) {
    ScopedUmask umask(GetParam());
    for (const auto& file : storedFiles) {
        SCOPED_TRACE(file.name);
        const auto folder = dir / (std::string(file.name) + ".d") / "Sonorvale";
        ASSERT_NO_FATAL_FAILURE(file.write(folder));
        EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(folder / file.name), 0600u);
        EXPECT_FALSE(std::filesystem::exists(Files::temporarySibling(folder / file.name)));
    }
}

TEST_P(StoredFileModes, RewritesTightenAWideModeAndKeepAStricterOne) {
    ScopedUmask umask(GetParam());
    const struct {
        mode_t before;
        mode_t after;
    } rewrites[] = {{0644, 0600}, {0666, 0600}, {0600, 0600}, {0400, 0400}, {0640, 0600}};
    for (const auto& file : storedFiles) {
        if (std::string_view(file.name) == "config.json") continue;  // see the test below
        for (const auto& rewrite : rewrites) {
            SCOPED_TRACE(std::string(file.name) + " from " + std::to_string(rewrite.before));
            TempDir folder;
            testing::writeFile(folder / file.name, "[]");
            ::chmod((folder / file.name).c_str(), rewrite.before);
            ASSERT_NO_FATAL_FAILURE(file.write(folder.path()));
            EXPECT_EQ(modeOf(folder / file.name), rewrite.after);
        }
    }
}

TEST_P(StoredFileModes, AnExistingFolderKeepsItsMode) {
    ScopedUmask umask(GetParam());
    const auto folder = dir / "Sonorvale";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0750);
    ASSERT_TRUE(Files::createDirectories(folder / "a/b"));
    EXPECT_EQ(modeOf(folder), 0750u);
    EXPECT_EQ(modeOf(folder / "a"), 0700u);
    EXPECT_EQ(modeOf(folder / "a/b"), 0700u);
    testing::writeFile(dir / "plain", "x");
    EXPECT_FALSE(Files::createDirectories(dir / "plain"));
    EXPECT_FALSE(Files::createDirectories(dir / "plain/below"));
}

// A configuration an administrator placed keeps the mode it was given (a room's shared
// file may have to be readable by every student account) when its defaults are upgraded.
TEST_P(StoredFileModes, AnUpgradedConfigurationKeepsItsMode) {
    ScopedUmask umask(GetParam());
    const auto path = dir / "config.json";
    testing::writeFile(path, R"({"TcpPort": 47891})");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(AppConfig::load({path}));
    EXPECT_NE(testing::readFile(path).find("SecurityPolicyVersion"), std::string::npos);
    EXPECT_EQ(modeOf(path), 0644u);
}

INSTANTIATE_TEST_SUITE_P(Umasks, StoredFileModes, ::testing::Values(mode_t{000}, mode_t{077}),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("Umask000")
                                                    : std::string("Umask077");
                         });

}  // namespace
}  // namespace sonorvale
