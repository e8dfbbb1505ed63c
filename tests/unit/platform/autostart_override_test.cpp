// The user's autostart entry over the package's system entry of the same name.

#include <gtest/gtest.h>

#include "student/platform/login_item.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

namespace fs = std::filesystem;
using sonorvale::testing::ScopedEnv;
using sonorvale::testing::TempDir;

// No Hidden key, so this entry counts as starting. The text ends in a newline inside the main
// group, so a test can append "Hidden=true\n" and get a valid hidden system entry.
const char* const systemEntry =
    "[Desktop Entry]\nType=Application\nName=澄岚课堂同屏学生端\nExec=/usr/bin/sonorvale-student\n";

// What lies in the user's folder: no file at all, a file that entryStarts accepts, or a file that
// it rejects.
enum class UserFile { none, starts, hidden };

// One row of the table. userFile is the state expected after the last switch, not one set up
// beforehand.
struct Case {
    const char* name;
    bool systemEntryPresent;
    bool switchOn;  // the student's last choice
    UserFile userFile;
    // GoogleTest finds this friend through the argument's type and prints the row's name in
    // failures instead of the raw bytes of the struct.
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

class AutostartOverride : public ::testing::TestWithParam<Case> {
  protected:
    // Each call builds a new item over the same folders, so two items share nothing but the files.
    // "missing" is not created by the fixture or the test, so the search has to go past an absent
    // folder to reach "system".
    XdgAutostartLoginItem item() const {
        return XdgAutostartLoginItem(dir / "user", "/usr/bin/sonorvale-student",
                                     {dir / "missing", dir / "system"});
    }
    // Looks at the disk itself instead of asking an item. It does rely on entryStarts to tell
    // starts from hidden, so a fault in that parser shows up here as well as in its own test
    // below.
    UserFile userFile() const {
        if (!fs::exists(dir / "user/sonorvale-student.desktop")) return UserFile::none;
        auto text = sonorvale::testing::readFile(dir / "user/sonorvale-student.desktop");
        return XdgAutostartLoginItem::entryStarts(text) ? UserFile::starts : UserFile::hidden;
    }
    TempDir dir;
};

// Every switch sequence ends in the state of its last choice, whatever came before.
TEST_P(AutostartOverride, TheLastChoiceIsWhatTheDesktopDoes) {
    const Case& c = GetParam();
    if (c.systemEntryPresent) {
        fs::create_directories(dir / "system");
        sonorvale::testing::writeFile(dir / "system/sonorvale-student.desktop", systemEntry);
    }
    // The folder is kept between the rounds, so the second starts from what the first left. In the
    // row system_entry_on the first round switches off and then on: the hidden user file that
    // switching off needs must be gone again, as the row expects none.
    for (bool first : {false, true}) {
        auto login = item();
        ASSERT_TRUE(first ? login.enable() : login.disable());
        ASSERT_TRUE(c.switchOn ? login.enable() : login.disable());
        EXPECT_EQ(login.isEnabled(), c.switchOn) << "after switching " << first;
        EXPECT_EQ(userFile(), c.userFile) << "after switching " << first;
        // A new item has seen none of the switching, so its answer has to come from the files.
        EXPECT_EQ(item().isEnabled(), c.switchOn) << "read anew";
    }
}

// The user file exists only where the choice differs from what the system entry gives: off over a
// starting system entry needs a hidden file, on without a system entry needs a starting one, and
// the other two rows need no file. The names become test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AutostartOverride,
    ::testing::Values(Case{"system_entry_off", true, false, UserFile::hidden},
                      Case{"system_entry_on", true, true, UserFile::none},
                      Case{"no_system_entry_off", false, false, UserFile::none},
                      Case{"no_system_entry_on", false, true, UserFile::starts}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutostartOverride, EffectiveStateIsTheUserEntryElseTheSystemOne) {
    TempDir dir;
    fs::create_directories(dir / "system");
    // The same item is asked after each change below, so isEnabled must read the files anew and
    // not remember an earlier answer.
    XdgAutostartLoginItem login(dir / "user", "/usr/bin/sonorvale-student", {dir / "system"});
    EXPECT_FALSE(login.isEnabled()) << "neither entry";
    sonorvale::testing::writeFile(dir / "system/sonorvale-student.desktop", systemEntry);
    EXPECT_TRUE(login.isEnabled()) << "the system entry alone";
    fs::create_directories(dir / "user");
    // The spaces around the equals sign are deliberate: the key has to be recognised with them
    // too.
    sonorvale::testing::writeFile(dir / "user/sonorvale-student.desktop",
                                  "[Desktop Entry]\nHidden = true\n");
    EXPECT_FALSE(login.isEnabled()) << "a hidden user entry overrides it";
    // A system entry the administrator hid does not start; switching on then needs a user
    // entry of its own.
    sonorvale::testing::writeFile(dir / "system/sonorvale-student.desktop",
                                  std::string(systemEntry) + "Hidden=true\n");
    // The hidden user entry from above is still there, so enable has to replace it. Removing it,
    // which is enough over a starting system entry, would leave the hidden system entry in charge.
    ASSERT_TRUE(login.enable());
    EXPECT_TRUE(login.isEnabled());
    EXPECT_TRUE(fs::exists(dir / "user/sonorvale-student.desktop"));
}

TEST(AutostartOverride, EntryStartsReadsOnlyTheMainGroupsKeys) {
    struct Text {
        const char* text;
        bool starts;
    };
    // Beyond the plain keys, the rows cover CRLF line ends, a commented-out key, a value that
    // merely contains "Hidden=true" (the key ends at the first equals sign, so it is Name), and a
    // Hidden key in a later group, which says nothing about the main entry.
    for (const Text& t : {
             Text{"[Desktop Entry]\nExec=x\n", true},
             Text{"[Desktop Entry]\nHidden=true\n", false},
             Text{"[Desktop Entry]\r\nHidden=true\r\n", false},
             Text{"[Desktop Entry]\nHidden=false\n", true},
             Text{"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
             Text{"[Desktop Entry]\n# Hidden=true\n", true},
             Text{"[Desktop Entry]\nName=Hidden=true\n", true},
             Text{"[Desktop Entry]\n[Desktop Action off]\nHidden=true\n", true},
         }) {
        EXPECT_EQ(XdgAutostartLoginItem::entryStarts(t.text), t.starts) << t.text;
    }
}

TEST(AutostartOverride, SystemFoldersComeFromXdgConfigDirs) {
    {
        // The relative element is dropped; the two absolute ones keep their order and each gains
        // "/autostart". The inner block ends this setting before the next one begins.
        ScopedEnv dirs("XDG_CONFIG_DIRS", "/etc/xdg/custom:relative:/usr/local/etc/xdg");
        EXPECT_EQ(
            XdgAutostartLoginItem::defaultSystemFolders(),
            (std::vector<fs::path>{"/etc/xdg/custom/autostart", "/usr/local/etc/xdg/autostart"}));
    }
    // With the variable unset, the list falls back to the single folder /etc/xdg/autostart.
    ScopedEnv unset("XDG_CONFIG_DIRS", std::nullopt);
    EXPECT_EQ(XdgAutostartLoginItem::defaultSystemFolders(),
              std::vector<fs::path>{"/etc/xdg/autostart"});
}

}  // namespace
}  // namespace sonorvale::student
