// The Debian package, made from this build as `cmake --build build --target package` makes
// it, and inspected without installing it: its files, conffiles, relations, and the program
// it carries. Installing it for real changes the machine and is done by hand.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::runCommand;
using testing::shellQuoted;

class DebianPackage : public ::testing::Test {
  protected:
    // The package DebianPackage.IsMade left in PACKAGE_FOLDER (CTest runs it first).
    static void SetUpTestSuite() {
        if (!fs::is_directory(PACKAGE_FOLDER)) return;
        for (const auto& entry : fs::directory_iterator(PACKAGE_FOLDER)) {
            if (entry.path().extension() == ".deb") deb = entry.path();
        }
    }
    void SetUp() override {
        if (runCommand("command -v dpkg-deb").exitCode != 0) GTEST_SKIP() << "dpkg-deb is missing";
        ASSERT_FALSE(deb.empty()) << "no package in " << PACKAGE_FOLDER
                                  << ": CTest's DebianPackage.IsMade makes it";
    }
    static std::string field(const std::string& name) {
        auto value = runCommand("dpkg-deb -f " + shellQuoted(deb) + " " + name).output;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

    static inline fs::path deb;
};

TEST_F(DebianPackage, IsNamedAndDescribedForTheArchive) {
    EXPECT_TRUE(deb.filename().string().starts_with(PACKAGE_FILE_NAME)) << deb;
    EXPECT_EQ(field("Package"), "sonorvale-student");
    EXPECT_EQ(field("Version"), SONORVALE_VERSION_FOR_TESTS);
    EXPECT_EQ(field("Recommends"), "fonts-noto-cjk, fonts-noto-color-emoji");
    const auto depends = field("Depends");
    for (const char* package : {"libqt6widgets6", "libavcodec", "libssl3", "libarchive13",
                                "libcurl4", "libx11-6", "qt6-translations-l10n", "qt6-wayland"}) {
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
    }
}

TEST_F(DebianPackage, CarriesTheInstallAndMarksTheRoomsFilesAsConffiles) {
    auto listing = runCommand("dpkg-deb --fsys-tarfile " + shellQuoted(deb) + " | tar -t");
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    std::set<std::string> files;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.ends_with('/')) files.insert(line);
    }
    std::set<std::string> expected{
        "./etc/sonorvale/config.json",
        "./etc/xdg/autostart/sonorvale-student.desktop",
        "./usr/bin/sonorvale-student",
        "./usr/libexec/sonorvale/sonorvale-key-guard",
        "./usr/share/applications/sonorvale-student.desktop",
        "./usr/share/doc/sonorvale-student/changelog.gz",
        "./usr/share/doc/sonorvale-student/copyright",
        "./usr/share/icons/hicolor/scalable/apps/sonorvale-student.svg",
        "./usr/share/man/man1/sonorvale-student.1.gz",
        "./usr/share/metainfo/example.sonorvale.Student.metainfo.xml",
    };
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        expected.insert("./usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                        std::to_string(size) + "/apps/sonorvale-student.png");
    }
    EXPECT_EQ(files, expected);

    auto conffiles =
        runCommand("dpkg-deb --ctrl-tarfile " + shellQuoted(deb) + " | tar -xO ./conffiles");
    EXPECT_EQ(conffiles.output,
              "/etc/sonorvale/config.json\n/etc/xdg/autostart/sonorvale-student.desktop\n");
}

TEST_F(DebianPackage, ItsProgramAnswersAndFindsItsKeyGuardian) {
    testing::TempDir root;
    ASSERT_EQ(
        runCommand("dpkg-deb -x " + shellQuoted(deb) + " " + shellQuoted(root.path())).exitCode, 0);
    auto version = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                              shellQuoted(root / "usr/bin/sonorvale-student") + " --version");
    EXPECT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(version.output,
              std::string("sonorvale-student ") + SONORVALE_VERSION_FOR_TESTS + " (protocol 3)\n");
    // The program looks for its guardian at ../libexec/sonorvale from its own folder.
    const auto guardian = root / "usr/bin/../libexec/sonorvale/sonorvale-key-guard";
    EXPECT_TRUE(fs::status(guardian).permissions() ==
                (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                 fs::perms::others_read | fs::perms::others_exec));
    EXPECT_EQ(readFile(root / "etc/sonorvale/config.json"),
              readFile(testing::sourceDir() / "packaging/config.json"));
    const auto autostart = readFile(root / "etc/xdg/autostart/sonorvale-student.desktop");
    EXPECT_NE(autostart.find("\nExec=/usr/bin/sonorvale-student\n"), std::string::npos)
        << autostart;
}

// Removing the package ends the running copies of its program; an upgrade leaves them. Run
// in private mount and process namespaces whose /usr/bin is an overlay holding a stand-in
// program (a copy of sleep): the machine's own folder and programs are never touched. Needs
// root.
TEST_F(DebianPackage, ItsRemovalEndsTheRunningProgramButAnUpgradeDoesNot) {
    const std::string privateSpaces = "unshare -m -p -f --mount-proc --propagation private ";
    if (runCommand(privateSpaces + "true 2>&1").exitCode != 0)
        GTEST_SKIP() << "no private mounts here (needs root)";
    testing::TempDir scratch;
    ASSERT_EQ(runCommand("dpkg-deb --ctrl-tarfile " + shellQuoted(deb) + " | tar -xO ./prerm > " +
                         shellQuoted(scratch / "prerm"))
                  .exitCode,
              0);
    fs::create_directories(scratch / "upper");
    fs::create_directories(scratch / "work");
    auto run = runCommand(privateSpaces + "sh -c " + shellQuoted(R"sh(
        mount -t overlay overlay -o "lowerdir=/usr/bin,upperdir=$1/upper,workdir=$1/work" /usr/bin
        cp "$(command -v sleep)" /usr/bin/sonorvale-student
        for action in upgrade remove; do
          /usr/bin/sonorvale-student 60 & program=$!
          sh "$1/prerm" "$action" || echo "$action: prerm failed"
          if [ "$action" = remove ]; then wait $program 2>/dev/null; echo "$action: ended $?"
          elif kill -0 $program; then echo "$action: running"; kill $program; wait $program 2>/dev/null; fi
        done)sh") + " sh " +
                          shellQuoted(scratch.path()) + " 2>&1");
    EXPECT_EQ(run.output, "upgrade: running\nremove: ended 143\n");
}

TEST_F(DebianPackage, LintianFindsNoErrorsAndTheProgramsAreHardened) {
    if (runCommand("command -v lintian").exitCode != 0) GTEST_SKIP() << "lintian is missing";
    auto checked =
        runCommand("lintian --no-tag-display-limit --display-info " + shellQuoted(deb) + " 2>&1");
    std::istringstream lines(checked.output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with("E: ")) << line;
        // The distribution's build flags: -z now, _FORTIFY_SOURCE, and the rest with them,
        // in the builds that get them (not the sanitizer's debug build). lintian's fortify
        // check guesses from the libc calls it finds: the key guard makes none whose buffer
        // size the compiler knows, so it has nothing to fortify.
        const bool fortifyGuess = line.contains("hardening-no-fortify-functions") &&
                                  line.contains("/sonorvale-key-guard]");
        if (SONORVALE_HARDENED_FOR_TESTS) {
            EXPECT_FALSE(line.contains(" hardening-") && !fortifyGuess) << line;
        }
    }
}

}  // namespace
}  // namespace sonorvale
