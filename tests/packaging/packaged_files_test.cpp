// The files an install carries besides the program, as the desktop and the program read them.

#include <gtest/gtest.h>

#include "core/config/app_config.hpp"
#include "core/config/config_warnings.hpp"
#include "core/config/unlock_password.hpp"
#include "student/platform/login_item.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

namespace fs = std::filesystem;
using student::XdgAutostartLoginItem;
using testing::binaryDir;
using testing::readFile;
using testing::runCommand;
using testing::shellQuoted;
using testing::sourceDir;

bool have(const std::string& program) {
    return runCommand("command -v " + program).exitCode == 0;
}

// The value of `key` in the [Desktop Entry] group.
std::string entryValue(const std::string& text, const std::string& key) {
    auto at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

TEST(PackagedConfiguration, HoldsTheProgramsDefaultsWithTheUnlockPasswordAsItsDigest) {
    const auto path = sourceDir() / "packaging/config.json";
    const auto text = readFile(path);
    auto parsed = AppConfig::fromJsonText(text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    // The file is readable by every student: the password that ends a lock is only a digest.
    AppConfig placeholders;
    placeholders.UnlockPassword = UnlockPassword::hash(AppConfig::defaultUnlockPassword);
    EXPECT_EQ(*parsed, placeholders);
    EXPECT_TRUE(parsed->usesDefaultSharedKey());
    EXPECT_TRUE(UnlockPassword::matches(AppConfig::defaultUnlockPassword, parsed->UnlockPassword));
    EXPECT_EQ(ConfigWarnings::about(*parsed, path).size(), 2u)
        << "the journal says both placeholders are still there";
    // Byte for byte what the program writes, so an administrator sees one layout everywhere.
    testing::TempDir dir;
    ASSERT_TRUE(placeholders.save(dir / "config.json"));
    EXPECT_EQ(text, readFile(dir / "config.json"));
}

TEST(PackagedDesktopEntries, ValidateAndStartTheInstalledProgram) {
    const auto menu = binaryDir() / "packaging/applications/sonorvale-student.desktop";
    const auto autostart = binaryDir() / "packaging/autostart/sonorvale-student.desktop";
    EXPECT_EQ(autostart.filename().string(), XdgAutostartLoginItem::entryName)
        << "the user's login item overrides the system entry only under the same name";
    for (const auto& entry : {menu, autostart}) {
        const auto text = readFile(entry);
        EXPECT_EQ(entryValue(text, "Name"), "澄岚课堂同屏学生端") << entry;
        EXPECT_FALSE(entryValue(text, "Name[en]").empty()) << entry;
        EXPECT_EQ(entryValue(text, "Icon"), "sonorvale-student") << entry;
        EXPECT_TRUE(entryValue(text, "Exec").ends_with("/bin/sonorvale-student")) << entry;
        EXPECT_TRUE(entryValue(text, "Exec").starts_with("/")) << entry;
        // Removing the package leaves the autostart conffile behind; with TryExec the
        // desktop then skips it instead of failing at every login.
        EXPECT_EQ(entryValue(text, "TryExec"), entryValue(text, "Exec")) << entry;
        EXPECT_TRUE(XdgAutostartLoginItem::entryStarts(text)) << entry;
        // MATE's session refuses an entry of a later format version ("Unrecognized desktop
        // file Version") and then never starts the program at login; 1.0 has every key used.
        EXPECT_EQ(entryValue(text, "Version"), "1.0") << entry;
    }
    const auto text = readFile(menu);
    EXPECT_EQ(entryValue(text, "Categories"), "Education;Network;");
    EXPECT_EQ(entryValue(text, "NoDisplay"), "false");
    EXPECT_EQ(entryValue(text, "StartupNotify"), "false");

    if (!have("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is missing";
    auto validated =
        runCommand("desktop-file-validate " + shellQuoted(menu) + " " + shellQuoted(autostart));
    EXPECT_EQ(validated.exitCode, 0) << validated.output;
    EXPECT_EQ(validated.output.find("error:"), std::string::npos) << validated.output;
}

TEST(PackagedMetadata, AppStreamAndManualPageAreWellFormed) {
    if (have("appstreamcli")) {
        auto validated = runCommand(
            "appstreamcli validate --no-net " +
            shellQuoted(binaryDir() / "packaging/example.sonorvale.Student.metainfo.xml"));
        EXPECT_EQ(validated.exitCode, 0) << validated.output;
    }
    const auto manual = binaryDir() / "packaging/sonorvale-student.1";
    const auto text = readFile(manual);
    for (const char* section : {".SH OPTIONS", ".SH EXIT STATUS", ".SH FILES", ".SH SEE ALSO",
                                "/etc/sonorvale/config.json", "\\-\\-snapshot\\-lock",
                                "UnlockPassword", "LockAutoStart"}) {
        EXPECT_NE(text.find(section), std::string::npos) << section;
    }
    if (!have("man")) GTEST_SKIP() << "man is missing";
    // What lintian runs: every groff warning is a defect of the page.
    auto rendered = runCommand("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
                               shellQuoted(manual) + " 2>&1 >/dev/null");
    EXPECT_EQ(rendered.exitCode, 0) << rendered.output;
    EXPECT_EQ(rendered.output, "");
}

TEST(PackagedIcon, EverySizeIsAPngOfThatSize) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const auto name = std::to_string(size) + "x" + std::to_string(size);
        const auto png =
            readFile(sourceDir() / "packaging/icons/hicolor" / name / "apps/sonorvale-student.png");
        ASSERT_GT(png.size(), 24u) << name;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
        auto bigEndian = [&](std::size_t at) {
            return (static_cast<unsigned char>(png[at]) << 24) |
                   (static_cast<unsigned char>(png[at + 1]) << 16) |
                   (static_cast<unsigned char>(png[at + 2]) << 8) |
                   static_cast<unsigned char>(png[at + 3]);
        };
        EXPECT_EQ(bigEndian(16), static_cast<unsigned>(size)) << name << " width";
        EXPECT_EQ(bigEndian(20), static_cast<unsigned>(size)) << name << " height";
    }
    EXPECT_NE(readFile(sourceDir() / "packaging/icons/sonorvale-student.svg").find("<svg"),
              std::string::npos);
}

}  // namespace
}  // namespace sonorvale
