/*
 * Checks that an executable's path leads back to its bundle only when it has the shape
 * X.app/Contents/MacOS/program, and gives nothing otherwise.
 */
#include "core/config/bundle_location.hpp"

#include <gtest/gtest.h>

namespace sonorvale {
namespace {

// The paths are only text and need not exist on disk. An empty bundle means that no bundle is
// expected.
struct BundleCase {
    const char* name;
    const char* executable;
    std::optional<std::filesystem::path> bundle;
};

class BundleLocationCases : public ::testing::TestWithParam<BundleCase> {};

TEST_P(BundleLocationCases, FindsTheAppFolder) {
    EXPECT_EQ(BundleLocation::bundleOf(GetParam().executable), GetParam().bundle);
}

// The unnormalised case drops a/.. and the single dot before matching, giving /opt/Student.app.
// The last case has the right inner folders but nothing above Contents that could be the bundle.
INSTANTIATE_TEST_SUITE_P(
    Cases, BundleLocationCases,
    ::testing::Values(
        BundleCase{"InstalledBundle", "/opt/课堂同屏学生端.app/Contents/MacOS/SonorvaleStudent",
                   "/opt/课堂同屏学生端.app"},
        BundleCase{"UnnormalisedPath", "/opt/a/../Student.app/Contents/MacOS/./SonorvaleStudent",
                   "/opt/Student.app"},
        BundleCase{"PackageInstall", "/usr/bin/sonorvale-student", std::nullopt},
        BundleCase{"OtherBundleFolder", "/opt/Student.app/Contents/Resources/run", std::nullopt},
        BundleCase{"FolderWithoutAppSuffix", "/opt/Student/Contents/MacOS/run", std::nullopt},
        BundleCase{"NoBundleAboveContents", "Contents/MacOS/run", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BundleLocation, TestProgramDoesNotRunFromABundle) {
    EXPECT_EQ(BundleLocation::currentBundle(), std::nullopt);
}

}  // namespace
}  // namespace sonorvale
